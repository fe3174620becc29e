#pragma once
// The flat deployment-client exports and the manager pointer they work through.
#include "platform/calling_convention.h"

namespace DevHost {
class PluginMan;
// Forgets the manager when it is the one being destroyed.
void forgetDeploymentClientManager(PluginMan* manager);
}  // namespace DevHost

DH_ENTRY int DH_CDECL InitDeploymentClientWrapper(const char* pluginFolder);
DH_ENTRY int DH_CDECL ProcessDeploymentClientCommand(const char* command, const char* json, char* data,
                                                     int dataLength, char* body, int bodySize, char* contentType,
                                                     int contentTypeSize, int* status, char* extra, int extraSize);
DH_ENTRY void DH_CDECL FreeDeploymentClientWrapper();
