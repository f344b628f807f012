/*
 * Fills the program's table of screen openers and hands the subsystems what they cannot reach
 * themselves. The constructor installs the label printing hooks and then calls the register
 * functions one after another, passing printer outputs as factories, so that each is made for the
 * window that asks for it. The signature capture and the order converter are passed as pointers to
 * members of this object, which therefore has to outlive the screens using them. The care home
 * directory is set on the way, turning the table service's records into the review screen's own
 * type.
 */
#include "main/ProgramScreens.h"

#include "patients/ui/PatientUi.h"

#include "app/ui/AppScreens.h"
#include "base/Log.h"
#include "care/ui/CareScreens.h"
#include "catalogue/PillPicture.h"
#include "catalogue/ui/CatalogueScreens.h"
#include "data/DataModule.h"
#include "interfaces/cloud/TableService.h"
#include "interfaces/druginfo/ui/InteractionScreens.h"
#include "interfaces/exchange/ui/ExchangeScreens.h"
#include "labels/PrintHooks.h"
#include "labels/ui/LabelScreens.h"
#include "labels/ui/PrinterOutput.h"
#include "loading/ui/CareHomeReviewUi.h"
#include "loading/ui/LoadingScreens.h"
#include "machine/ui/MachineScreens.h"
#include "patients/ui/PatientScreens.h"
#include "validation/LoadSignaturePrint.h"
#include "validation/ui/AdherenceScreens.h"
#include "validation/ui/DeliveryScreens.h"
#include "validation/ui/DlgBorradoBlister.h"
#include "validation/ui/PhotoAndGuideScreens.h"
#include "validation/ui/ValidationScreens.h"

#include <QPrinterInfo>

namespace qorv {

namespace {

// The labels print pill pictures and checked signatures through hooks: the
// code that makes them sits above the label library.
void installLabelPrintHooks()
{
    labels::setPillPictureSource(&DibujarMedicamento);
    // DM is looked up when a label is printed, not when the hook is installed, so the hook may be
    // installed before the data module exists. With none, the label gets an empty signature
    // record.
    labels::setLoadSignatureSource(
        [](int idRecarga) { return DM ? printedLoadSignatures(*DM, idRecarga) : labels::LoadSignaturePrint(); });
}

} // namespace

// The header declares m_screens after the converter and the signature capture, so the table is
// destroyed before the objects its openers point to. Keep that order when adding a member.
ProgramScreens::ProgramScreens()
{
    installLabelPrintHooks();
    registerAppScreens(m_screens);
    registerCareScreens(m_screens, CareScreenServices{[](QWidget* parent) {
                            return std::unique_ptr<labels::LabelOutput>(
                                std::make_unique<labels::PrinterOutput>(parent));
                        }});
    registerCatalogueScreens(m_screens);
    registerLabelScreens(m_screens);
    registerPatientScreens(m_screens);
    registerPhotoAndGuideScreens(m_screens, qtCameraSources());
    registerLoadingScreens(
        m_screens, &m_orderConverter,
        [](QWidget* parent, bool unattended) {
            auto printer = std::make_unique<labels::PrinterOutput>(parent);
            // With a user present `ask` is left as PrinterOutput set it. Unattended, it is
            // replaced by an answer that opens no window.
            if (unattended) {
                // The console prints unattended: a label printer that is not set
                // or no longer installed gives way to the default printer (logged);
                // with no printer installed the preview is the console's to hold
                // and show (LoadFileConsole), as the full edition shows it.
                printer->ask = [](const QString& reason, const QStringList&) -> std::optional<QString> {
                    // Looked up at each request, so a change of the system's default printer
                    // counts from the next print on. The name is empty when there is none, and the
                    // log line then shows empty quotes.
                    const QString fallback = QPrinterInfo::defaultPrinterName();
                    LogWrite(QStringLiteral(": LOAD FILE: ") + reason + QStringLiteral(": default printer '") + fallback
                             + QLatin1Char('\''));
                    // No value, as opposed to an empty name, tells the output that there is no
                    // printer to use.
                    if (fallback.isEmpty())
                        return std::nullopt;
                    return fallback;
                };
            }
            // The pointer to the derived class must be moved into one to the base, since the
            // callback's return type has to match on both paths.
            return std::unique_ptr<labels::LabelOutput>(std::move(printer));
        },
        [](bool inProgress) { HabilitarMenusCarga(inProgress); }, &m_signatures);
    registerDeliveryScreens(m_screens, DeliveryScreenServices{&m_signatures, [](QWidget* parent) {
                                                                  return std::unique_ptr<labels::LabelOutput>(
                                                                      std::make_unique<labels::PrinterOutput>(parent));
                                                              }});
    registerValidationScreens(m_screens, &m_signatures);
    // The care home's list of residents is the outside table service's.
    setCareHomeDirectory(
        CareHomeDirectory{[](int idCategoria, int idPaciente) {
                              QList<CareHomePatient> out;
                              // The fields are filled by position, so this order must follow the
                              // declaration of CareHomePatient. Swapping two of the same type
                              // would still compile and would show the data under the wrong
                              // headings.
                              for (const PacientesCategoria& p : LeerCategoriaAirtable(idCategoria, idPaciente))
                                  out << CareHomePatient{p.nombre,          p.dni,        p.email,
                                                         p.numeroTelefono,  p.idPaciente, p.idCategoria,
                                                         p.fechaNacimiento, p.syncOK,     p.comentarios};
                              return out;
                          },
                          [](int idPaciente, int idCategoria, const QString& texto) {
                              // The service answers with a number and the review screen expects a
                              // yes or no: exactly 1 counts as updated, anything else as failed.
                              return ActualizarCategoriaAirtable(idPaciente, idCategoria, texto) == 1;
                          }});
    registerAdherenceScreens(m_screens, DeliveryScreenServices{&m_signatures, [](QWidget* parent) {
                                                                   return std::unique_ptr<labels::LabelOutput>(
                                                                       std::make_unique<labels::PrinterOutput>(parent));
                                                               }});
    registerBorradoBlisterScreen(m_screens);
    registerExchangeScreens(m_screens);
    registerDrugInfoScreens(m_screens);
    registerMachineScreens(m_screens);
}

// Uses nothing of this object; it passes on the catalogue's hooks so that the start-up needs to
// know this class alone.
BarcodeFileHooks ProgramScreens::barcodeFileHooks() const
{
    return catalogueBarcodeFileHooks();
}

} // namespace qorv
