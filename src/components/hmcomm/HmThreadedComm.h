// THmThreadedComm: the threaded serial component as the form designer shows it, on the palette
// page "Samples" (Register). Its settings and events are those of THmCustomThreadedComm.
#pragma once

#include "components/hmcomm/HmCustomThreadedComm.h"

namespace HmComm {

class THmThreadedComm : public THmCustomThreadedComm {
 public:
  explicit THmThreadedComm(TComponent* AOwner);
  // Stops the worker and closes the port first (DestroyConnection); a descendant that can be
  // destroyed as the most derived class does the same in its own destructor.
  ~THmThreadedComm() override;
};

// Puts THmThreadedComm on the palette page "Samples". User-interface thread.
void Register();

}  // namespace HmComm
