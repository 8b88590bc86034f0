#include "components/hmcomm/HmThreadedComm.h"

#include "platform/forms/runtime/palette.h"

namespace HmComm {

THmThreadedComm::THmThreadedComm(TComponent* AOwner) : THmCustomThreadedComm(AOwner) {}

THmThreadedComm::~THmThreadedComm() {
  DestroyConnection();
}

void Register() {
  RegisterComponents(u"Samples", {{u"THmThreadedComm",
                                   [](TComponent* owner) { return new THmThreadedComm(owner); }}});
}

}  // namespace HmComm
