#pragma once
// The camera object as a host sees it; the one header a host includes to drive cameras.
//
// Binary interface towards separately built hosts: the base order below fixes where each facet
// lies inside the object (one table pointer each, INetGenDev first and sharing the primary table),
// and the declaration order inside each facet fixes its slots. Never reorder either.
//
// A host releases a camera in two steps: Quit, then delete. Deleting alone does not quit it.
#include "devhost/net_audio_dev.h"
#include "devhost/net_dome_dev.h"
#include "devhost/net_gen_dev.h"
#include "devhost/net_import_video.h"
#include "devhost/net_motion_dev.h"
#include "devhost/net_video_chan.h"
#include "devhost/net_video_enc.h"

class INetworkCamera : public INetGenDev,
                       public INetDomeDev,
                       public INetMotionDev,
                       public INetVideoChan,
                       public INetAudioDev,
                       public INetVideoEnc,
                       public INetImportVideo {
 public:
  // Quits the plugin's device and gives the model back; afterwards only destruction is allowed.
  virtual void Quit() = 0;  // primary 31
  virtual ~INetworkCamera() = default;
};
