// "UpgradeStart" and "UpgradeChunk".
#include "devhost/deployment_reply.h"
#include "devhost/plugin_man.h"

namespace DevHost {

// Firmware upgrade sessions are not offered yet: until they are, both upgrade commands answer as
// an unrecognised command does (status 500, no body, result 0).
int PluginMan::deplUpgradeStart(const DeplParams& /*params*/, char* /*data*/, int /*dataLength*/,
                                DeplReply& /*reply*/) {
  return 0;
}

int PluginMan::deplUpgradeChunk(const DeplParams& /*params*/, char* /*data*/, int /*dataLength*/,
                                DeplReply& /*reply*/) {
  return 0;
}

}  // namespace DevHost
