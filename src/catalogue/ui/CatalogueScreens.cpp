/*
 * Connects the catalogue's dialogs to the application's screen registry, so that other modules can
 * open them by name without including their headers. Each handler unpacks the named arguments from
 * the context, calls one dialog function and, where there is something to report, writes the
 * answer into a map supplied by the caller. Only the medication list hands back a widget; the
 * other handlers here return null once their dialog function has returned. The file also supplies
 * the hooks through which barcode file handling reaches the medication store.
 */
#include "catalogue/ui/CatalogueScreens.h"

#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "catalogue/MedicationStore.h"
#include "catalogue/ui/CatalogueUi.h"
#include "catalogue/ui/DlgInventario.h"
#include "catalogue/ui/FormMedicamentos.h"
#include "catalogue/ui/FormNecesidades.h"
#include "data/DataModule.h"
#include "settings/UpdateCheck.h"

namespace qorv {

// The data module is tested inside the handlers, each time a screen is opened, so registration
// itself does not need one. Handlers that work without the database leave the test out.
void registerCatalogueScreens(ScreenOpeners& screens)
{
    registerCatalogueUi();
    registerNeedsScreen(screens);
    screens.add(screenname::Medicamentos, [](const ScreenContext& context) -> QWidget* {
        if (!context.dataModule)
            return nullptr;
        return ShowFormMedicamentos(context.mainWindow);
    });
    screens.add(screenname::MedicamentoEditar, [](const ScreenContext& context) -> QWidget* {
        bool saved = false;
        if (context.dataModule)
            saved = ShowMedicamentoEditar(context.arguments.value(QStringLiteral("idMedicamento")).toInt(), true);
        // The caller passes a pointer to its own map under "result" and must keep the map alive
        // during the call. Without that argument the pointer is null and nothing is reported. With
        // no data module the answer here is still written, as not accepted.
        if (auto* out = context.arguments.value(QStringLiteral("result")).value<QVariantMap*>())
            out->insert(QStringLiteral("accepted"), saved);
        return nullptr;
    });
    screens.add(screenname::MedicamentoNuevo, [](const ScreenContext& context) -> QWidget* {
        if (context.dataModule)
            ShowMedicamentoNuevo(true);
        return nullptr;
    });
    screens.add(screenname::MedicamentoGtin, [](const ScreenContext& context) -> QWidget* {
        if (context.dataModule)
            ShowMedicamentoGtin(context.arguments.value(QStringLiteral("idMedicamento")).toInt(),
                                context.arguments.value(QStringLiteral("descripcion")).toString());
        return nullptr;
    });
    // No data module is required: the code from the arguments is all the query needs.
    screens.add(screenname::MedicamentoCima, [](const ScreenContext& context) -> QWidget* {
        ConsultarCIMA(context.arguments.value(QStringLiteral("codigo")).toString());
        return nullptr;
    });
    screens.add(screenname::MedicamentoCargar, [](const ScreenContext& context) -> QWidget* {
        if (context.dataModule)
            ShowDlgLOADMedicamentos(context.arguments.value(QStringLiteral("country")).toInt(),
                                    context.arguments.value(QStringLiteral("file")).toString());
        return nullptr;
    });

    // Yields null when the caller gave no result map, so each use has to test it. The handlers
    // capture this lambda by copy because they outlive the function that declares it.
    const auto resultOf = [](const ScreenContext& c) {
        return c.arguments.value(QStringLiteral("result")).value<QVariantMap*>();
    };
    screens.add(screenname::EditField, [resultOf](const ScreenContext& c) -> QWidget* {
        const QVariantMap& a = c.arguments;
        QString value;
        const bool ok = EditField(a.value(QStringLiteral("caption")).toString(),
                                  a.value(QStringLiteral("label")).toString(),
                                  a.value(QStringLiteral("initial")).toString(), value);
        // The value is written even when the dialog was not accepted, so the caller has to look at
        // "accepted" before using it.
        if (QVariantMap* out = resultOf(c)) {
            out->insert(QStringLiteral("accepted"), ok);
            out->insert(QStringLiteral("value"), value);
        }
        return nullptr;
    });
    screens.add(screenname::SelectFecha, [resultOf](const ScreenContext& c) -> QWidget* {
        const QVariantMap& a = c.arguments;
        // Both dates go in as the initial values and come back through the same variables. A
        // missing argument arrives as an invalid variant.
        QVariant start = a.value(QStringLiteral("start"));
        QVariant end = a.value(QStringLiteral("end"));
        const bool ok = SelectFecha(a.value(QStringLiteral("caption")).toString(),
                                    a.value(QStringLiteral("label")).toString(),
                                    a.value(QStringLiteral("endLabel")).toString(),
                                    a.value(QStringLiteral("acceptEmpty")).toBool(), start, end);
        if (QVariantMap* out = resultOf(c)) {
            out->insert(QStringLiteral("accepted"), ok);
            out->insert(QStringLiteral("start"), start);
            out->insert(QStringLiteral("end"), end);
        }
        return nullptr;
    });
    screens.add(screenname::SelectMedicamento, [resultOf](const ScreenContext& c) -> QWidget* {
        // Returning here leaves the result map untouched, so a caller must treat a missing
        // "accepted" as a refusal. The stock handlers below behave the same way.
        if (!c.dataModule)
            return nullptr;
        const QVariantMap& a = c.arguments;
        // The code is both input and output: the dialog starts from the caller's code and the
        // variable is returned afterwards. The other four strings start empty and serve only as
        // output.
        QString code = a.value(QStringLiteral("code")).toString(), lot, serial, expiry, realCode;
        const bool ok = SelectMedicamento(a.value(QStringLiteral("addToStock")).toBool(), code, lot, serial, expiry,
                                          realCode, a.value(QStringLiteral("checkExpected")).toBool());
        if (QVariantMap* out = resultOf(c)) {
            out->insert(QStringLiteral("accepted"), ok);
            out->insert(QStringLiteral("code"), code);
            out->insert(QStringLiteral("realCode"), realCode);
            out->insert(QStringLiteral("lot"), lot);
            out->insert(QStringLiteral("serial"), serial);
            out->insert(QStringLiteral("expiry"), expiry);
        }
        return nullptr;
    });
    screens.add(screenname::StockRow, [resultOf](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        const QVariantMap& a = c.arguments;
        StockRowInput in;
        in.idMedicamento = a.value(QStringLiteral("idMedicamento")).toString();
        in.idMedicamentoReal = a.value(QStringLiteral("idMedicamentoReal")).toString();
        in.lote = a.value(QStringLiteral("lote")).toString();
        in.serie = a.value(QStringLiteral("serie")).toString();
        in.caducidad = a.value(QStringLiteral("caducidad")).toString();
        in.caducidadGuardada = a.value(QStringLiteral("caducidadGuardada")).toDate();
        in.infoText = a.value(QStringLiteral("infoText")).toString();
        in.showNoBlisterWarning = a.value(QStringLiteral("warning")).toBool();
        in.cantidad = a.value(QStringLiteral("cantidad")).toDouble();
        // Keeps "not set" apart from 0: a null or blank IConInven leaves the optional empty, while
        // a stored 0 is passed on as 0.
        std::optional<int> conInven;
        const QVariant v = c.dataModule->fgleerdato(
            QStringLiteral("SELECT IConInven FROM Paciente WHERE idPaciente = :p"),
            {{QStringLiteral("p"), a.value(QStringLiteral("idPaciente")).toInt()}});
        if (!v.isNull() && !v.toString().trimmed().isEmpty())
            conInven = v.toInt();
        StockRowValues out;
        const bool ok = EditarInventario(in, out, conInven);
        // The quantity, lot, serial and expiry are copied whatever the outcome, so they mean
        // something only together with "accepted".
        if (QVariantMap* r = resultOf(c)) {
            r->insert(QStringLiteral("accepted"), ok);
            r->insert(QStringLiteral("cantidad"), out.cantidad);
            r->insert(QStringLiteral("lote"), out.lote);
            r->insert(QStringLiteral("serie"), out.serie);
            r->insert(QStringLiteral("caducidad"), out.caducidad);
        }
        return nullptr;
    });
    screens.add(screenname::PatientStock, [resultOf](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        const QVariantMap& a = c.arguments;
        // Testing for the key, rather than for a non-zero value, lets a patient id in the
        // arguments take precedence whatever it is. The context's patient is used only when the
        // argument is absent.
        const int patient = a.contains(QStringLiteral("idPaciente")) ? a.value(QStringLiteral("idPaciente")).toInt()
                                                                     : c.patientId;
        // Unlike the other flags, "createTreatment" counts as true when the caller leaves it out.
        // The screen registry is passed along with the call.
        const bool ok = EditarInventarioPaciente(patient, a.value(QStringLiteral("idMedicamento")).toInt(),
                                                 a.value(QStringLiteral("createTreatment"), true).toBool(), c.screens);
        if (QVariantMap* r = resultOf(c))
            r->insert(QStringLiteral("accepted"), ok);
        return nullptr;
    });
}

// Availability is checked at each call, not when the hooks are built, so they can be created
// before the store is ready.
BarcodeFileHooks catalogueBarcodeFileHooks()
{
    BarcodeFileHooks hooks;
    hooks.barcodeTableEmpty = [](int country) {
        // The short circuit avoids building a store when none is available. In that case the
        // answer is false, so an unavailable store is reported as not empty.
        return MedicationStore::available() && MedicationStore().barcodeTableEmpty(country);
    };
    hooks.loadMedicationFile = [](int country, const QString& file) {
        // Gives true only when the load dialog ran and its result is ok; an unavailable store
        // gives false without showing the dialog.
        return MedicationStore::available() && ShowDlgLOADMedicamentos(country, file).ok();
    };
    return hooks;
}

} // namespace qorv
