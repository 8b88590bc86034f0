// THmThreadedComm: the threaded serial component as the form designer shows it, on the palette
// page "Samples" (Register). Its settings and events are those of THmCustomThreadedComm.
#pragma once

#include "components/hmcomm/HmCustomThreadedComm.h"

namespace HmComm {

class THmThreadedComm : public THmCustomThreadedComm {
 public:
  explicit THmThreadedComm(TComponent* AOwner);
  ~THmThreadedComm() override;
};

// Puts THmThreadedComm on the palette page "Samples". User-interface thread.
void Register();

}  // namespace HmComm
