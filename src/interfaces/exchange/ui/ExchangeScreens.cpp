/*
 * Registers the exchange screens by name and carries out the ones that need no dialog class here:
 * patient export, interface file import, and care-home import with its printout. The openers take
 * the data module, parent window and arguments from the ScreenContext, do their work or run a
 * modal dialog, and return null because there is no widget to hand over. Function-local statics
 * hold the replaceable file picker, the replaceable report output and the table of openers. The
 * table is stored by registerExchangeScreens(), and the wholesaler's error page relies on it to
 * find its viewer.
 */
#include "interfaces/exchange/ui/ExchangeScreens.h"
#include "app/ui/FileDialogs.h"
#include "interfaces/exchange/ui/PosWaitDialog.h"

#include "app/ui/InterfaceDialog.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/Log.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "interfaces/exchange/CareHomeReview.h"
#include "interfaces/exchange/PatientImportFile.h"
#include "interfaces/exchange/PatientTransfer.h"
#include "interfaces/exchange/PharmacyDispensations.h"
#include "interfaces/exchange/WholesalerClient.h"
#include "interfaces/exchange/ui/DlgInterfaceResidencias.h"
#include "interfaces/exchange/ui/DlgOpcionesImp.h"
#include "labels/LabelOutput.h"
#include "labels/LabelSettings.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTextDocument>
#include <QThread>

namespace qorv {

namespace {

// An empty function means that no replacement was set, and outputExchangeReport() then uses the
// normal preview.
std::function<bool(const labels::Document&)>& exchangeReportOutput()
{
    static std::function<bool(const labels::Document&)> output;
    return output;
}

ExchangeFileChooser& exchangeChooser()
{
    static ExchangeFileChooser chooser;
    return chooser;
}

// Only the address of the table is kept, so the table must outlive every callback that may show an
// error page. It is null until registerExchangeScreens() runs.
ScreenOpeners*& exchangeScreens()
{
    static ScreenOpeners* screens = nullptr;
    return screens;
}

// The wholesaler's error page, in the viewer of service pages; where that
// viewer is not there, its text as an error.
void showWholesalerErrorPage(const QString& html)
{
    ScreenOpeners* screens = exchangeScreens();
    if (!screens || !screens->contains(screenname::WebServiceError)) {
        // The page is HTML; going through QTextDocument drops the markup, so the message shows
        // readable text.
        QTextDocument page;
        page.setHtml(html);
        MostrarError(page.toPlainText());
        return;
    }
    ScreenContext c = screens->context();
    c.arguments.insert(QStringLiteral("html"), html);
    screens->open(screenname::WebServiceError, c);
}

// Reads the settings afresh for each test. A WholesalerError is shown and turned into -1 here, so
// it does not escape into the settings dialog that calls this.
int wholesalerConnectionTest()
{
    WholesalerPrompts prompts;
    prompts.error = [](const QString& t) { MostrarError(t); };
    prompts.plain = [](const QString& t) { MensajeAviso(t); };
    prompts.html = showWholesalerErrorPage;
    try {
        return Cofares_TestConexion(WholesalerSettings::fromPreferences(), prompts);
    } catch (const WholesalerError& e) {
        MostrarError(e.text());
        return -1;
    }
}

// Works on the patient the data module is on. With none, the id converts to 0 and the function
// returns before asking anything.
void exportCurrentPatient(TDM& dm)
{
    const int id = dm.pacienteValue(QStringLiteral("idPaciente")).toInt();
    if (id <= 0)
        return;
    if (PreguntarContinuar3(Lng(QStringLiteral("QST_EXP_QUIERE_EXPORTAR_PACIENTE"),
                                QStringLiteral("¿DESEA EXPORTAR A FICHERO LOS DATPS DEL PACIENTE?")),
                            Lng(QStringLiteral("STR_SI"), QStringLiteral("SI")),
                            Lng(QStringLiteral("STR_NO"), QStringLiteral("NO")))
        != kAnswerYes)
        return;
    // Override cursors stack up, so this one needs its matching restore, done before any message
    // so that the user does not answer it under a wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const PatientExport e = ExportarPaciente(dm, id);
    QApplication::restoreOverrideCursor();
    if (!e.ok) {
        MostrarError(e.error);
        return;
    }
    // A failed copy does not make the export a failure: its error is shown first, and the closing
    // message with the folder still follows.
    if (!e.copyError.isEmpty())
        MostrarError(e.copyError);
    MensajeInformacion(Lng(QStringLiteral("STR_FIN_EXPORT"), QStringLiteral("EXPORTACION FINALIZADA"))
                       + QStringLiteral(" \n") + QDir::toNativeSeparators(e.folder));
}

void importInterfaseFile(TDM& dm)
{
    const QString file = chooseExchangeFile(QStringLiteral("Interfase"), QStringLiteral("Interfase Files (*.txt)"));
    if (file.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const InterfaseImport r = ImportarFicheroInterfase(dm, file);
    QApplication::restoreOverrideCursor();
    // A successful import is not announced; only a failure brings up a message.
    if (!r.ok)
        MostrarError(r.error);
}

} // namespace

void setExchangeFileChooser(ExchangeFileChooser chooser)
{
    // Setting an empty function brings back the ordinary file dialog, as chooseExchangeFile()
    // tests for one before calling it.
    exchangeChooser() = std::move(chooser);
}

QString chooseExchangeFile(const QString& caption, const QString& filter)
{
    if (exchangeChooser())
        return exchangeChooser()(caption, filter);
    return askOpenFileName(QApplication::activeWindow(), caption, QDir::currentPath(), filter);
}

void setExchangeReportOutput(std::function<bool(const labels::Document&)> output)
{
    exchangeReportOutput() = std::move(output);
}

bool outputExchangeReport(const labels::Document& doc)
{
    if (exchangeReportOutput())
        return exchangeReportOutput()(doc);
    return labels::showReport(doc);
}

// A prompt of an import that runs off the screen's thread is shown on it,
// the import waiting until the user has read it.
static std::function<void(const QString&)> exchangePromptOnScreen(std::function<void(const QString&)> show)
{
    // The function to show is captured by value because the returned callback outlives this call.
    return [show](const QString& text) {
        // The direct call is needed on the screen's own thread: a blocking queued call from there
        // would wait for itself forever.
        if (QThread::currentThread() == qApp->thread())
            show(text);
        else
            QMetaObject::invokeMethod(
                qApp, [show, text] { show(text); }, Qt::BlockingQueuedConnection);
    };
}

void registerExchangeScreens(ScreenOpeners& screens)
{
    // Stored before the callbacks below are installed, since showWholesalerErrorPage() looks the
    // table up when it is called.
    exchangeScreens() = &screens;
    TDlgCongInterface::setWholesalerTest(wholesalerConnectionTest);
    WholesalerPrompts importPrompts;
    importPrompts.error = exchangePromptOnScreen([](const QString& t) { MostrarError(t); });
    importPrompts.plain = exchangePromptOnScreen([](const QString& t) { MensajeAviso(t); });
    importPrompts.html = exchangePromptOnScreen(showWholesalerErrorPage);
    // A new runner is made at each request, so every wait has its own cancel flag and dialog. It
    // is given no parent, and the dialog then takes the window active at that moment.
    installPharmacyDispensations(importPrompts, [] { return posRunnerWithWaitDialog(); });
    screens.add(QStringLiteral("ExportarPaciente"), [](const ScreenContext& c) -> QWidget* {
        if (c.dataModule)
            exportCurrentPatient(*c.dataModule);
        return nullptr;
    });
    screens.add(QStringLiteral("DlgOpcionesImp"), [](const ScreenContext& c) -> QWidget* {
        if (c.dataModule)
            MostrarOpcionesImportacion(*c.dataModule, c.screens, c.mainWindow);
        return nullptr;
    });
    screens.add(QStringLiteral("ImportarFicheroInterfase"), [](const ScreenContext& c) -> QWidget* {
        if (c.dataModule)
            importInterfaseFile(*c.dataModule);
        return nullptr;
    });
    screens.add(QStringLiteral("DlgInterfaceResidencias"), [](const ScreenContext& c) -> QWidget* {
        if (c.dataModule) {
            TDlgInterfaceResidencias dlg(*c.dataModule, c.screens, c.mainWindow);
            dlg.exec();
        }
        return nullptr;
    });
    // The care-home screen's own import: the file of the category given by
    // "categoria" stored as the interface under review, then printed.
    screens.add(QStringLiteral("ImportarResiplus"), [](const ScreenContext& c) -> QWidget* {
        // A missing or non-numeric category converts to 0 and is refused before any file is asked
        // for.
        const int cat = c.arguments.value(QStringLiteral("categoria")).toInt();
        if (!c.dataModule || cat <= 0)
            return nullptr;
        const int id = ImportarFicheroResidencia(*c.dataModule, cat, nullptr, c.mainWindow);
        // The caller shows the stored detail.
        if (auto* out = c.arguments.value(QStringLiteral("result")).value<QVariantMap*>())
            out->insert(QStringLiteral("idInterface"), id);
        // Printed only when something was stored. The false stands where the
        // "ImprimirInterResidencias" opener passes "soloCambios", so the printout is not limited
        // to the changes.
        if (id > 0)
            outputExchangeReport(ImprimirInterResidencias(*c.dataModule, id, c.dataModule->getCategoriaName(cat), false,
                                                          labels::LabelSettings::fromPreferences()));
        return nullptr;
    });
    screens.add(QStringLiteral("DlgPacienteResidenciaList"), [](const ScreenContext& c) -> QWidget* {
        if (c.dataModule) {
            TDlgPacienteResidenciaList dlg(*c.dataModule, c.screens,
                                           c.arguments.value(QStringLiteral("nombre")).toString(), c.mainWindow);
            dlg.exec();
        }
        return nullptr;
    });
    screens.add(QStringLiteral("ImprimirInterResidencias"), [](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        // The highest id is taken as the interface to print. Here "categoria" is the text for the
        // report, whereas "ImportarResiplus" expects the category's number under the same name.
        const int id = c.dataModule->fgleerdato(QStringLiteral("SELECT MAX(IDInterface) FROM InterfaceResi")).toInt();
        outputExchangeReport(ImprimirInterResidencias(
            *c.dataModule, id, c.arguments.value(QStringLiteral("categoria")).toString(),
            c.arguments.value(QStringLiteral("soloCambios")).toBool(), labels::LabelSettings::fromPreferences()));
        return nullptr;
    });
}

} // namespace qorv
