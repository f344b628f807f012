#pragma once
// The delivery and return screens in the table of screen openers:
// - screenname::Delivery ("DlgEntregaBlister"): the delivery dialog of the
//   current patient in the main window (with its access-log entry), or
//   unshown for the patient workspace with the arguments "hosted" and
//   "IDPaciCode".
// - screenname::Validation ("DlgEntregaBlisterValidacion"): the same dialog
//   in validation mode.
// - screenname::PatientReturn ("FormPacienteRetorno"): the return screen of
//   the current patient, the same two ways.
#include <QWidget>

#include <functional>
#include <memory>

namespace qorv {

class ScreenOpeners;
class SignatureRequest;
namespace labels {
class LabelOutput;
}

struct DeliveryScreenServices {
    // The receiver's signature; null: no signature is asked for.
    SignatureRequest* signature = nullptr;
    // Where printouts go (the label printer with its preview); null: they
    // are saved as PDF files beside the printouts and opened.
    std::function<std::unique_ptr<labels::LabelOutput>(QWidget* parent)> output;
};

void registerDeliveryScreens(ScreenOpeners& screens, DeliveryScreenServices services);

} // namespace qorv
