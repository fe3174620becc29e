// CNetworkCamera: the metadata writer each first connection starts, and its configuration document.
#include "panodrv/network_camera.h"
#include "platform/file_time.h"

void CNetworkCamera::StartMetadata(int32_t width, int32_t height) {
  metadataWidth = width;
  metadataHeight = height;
  // TEMPORARY until the metadata writer lands.
}
