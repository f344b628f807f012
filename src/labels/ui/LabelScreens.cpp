/*
 * Connects label and report printing to the screens that ask for it. registerLabelScreens() ties
 * screen names to functions that read their arguments from a ScreenContext and then print, preview
 * or open a dialog. Prints of a load go through withDispatcher(), which builds a PrinterOutput and
 * a LabelDispatcher for that one call, with uiHooks() for messages, cursor and questions; other
 * reports build a Document and hand it to the preview or the printer directly. Most openers finish
 * their work before returning and give back null; only the label position opener returns a widget.
 */
#include "labels/ui/LabelScreens.h"
#include "labels/ui/LabelPositionDialog.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "data/DataModule.h"
#include "labels/LabelContext.h"
#include "labels/LabelLayouts.h"
#include "labels/LabelSettings.h"
#include "labels/PrintedReports.h"
#include "labels/ui/LabelDesigner.h"
#include "labels/ui/LabelPreviewDialog.h"
#include "labels/ui/PrinterOutput.h"
#include "labels/ui/SelectLabelDialog.h"
#include "settings/Settings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace qorv::labels {
namespace {

// The dispatcher reaches the user only through these callbacks as far as this code sets it up: a
// warning, a busy cursor, and the question of where a partly used sheet starts.
DispatchHooks uiHooks()
{
    DispatchHooks h;
    h.warn = [](const QString& m) { MensajeAviso(m); };
    // Qt keeps override cursors on a stack, so every call with true needs one with false, or the
    // wait cursor stays.
    h.busy = [](bool on) {
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    h.askLabelPosition = [](const QStringList& pages) -> std::optional<int> {
        TDlgPrintEti dlg(QApplication::activeWindow());
        dlg.soloPaginas(pages);
        // The wait cursor of the print stays off while the user chooses.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        // The arrow cursor pushed above is popped right after the dialog closes, before either
        // return, so the print's own wait cursor shows again.
        const int r = dlg.exec();
        QApplication::restoreOverrideCursor();
        if (r != QDialog::Accepted)
            return std::nullopt;
        // An accepted dialog gives vneti even when it is 0, which keeps "leave none blank" apart
        // from the nullopt of a cancel.
        return dlg.vneti;
    };
    return h;
}

// Runs f on a dispatcher made for this call and returns its result. f must not keep the reference:
// the dispatcher and its output are gone when this returns. heldPreviews and runPrinter are
// optional, and null leaves the output's usual behaviour.
template <class F>
DispatchResult withDispatcher(QWidget* parent, F&& f, std::vector<Document>* heldPreviews = nullptr,
                              RunPrinterAnswer* runPrinter = nullptr)
{
    // The dispatcher takes the data module by reference, so a null DM has to stop here, with the
    // reason in the result's message.
    if (!DM) {
        DispatchResult r;
        r.message = QStringLiteral("no data module");
        return r;
    }
    PrinterOutput out(parent);
    // Previews are copied into the caller's vector instead of being shown, so the caller can open
    // them later; the vector must outlive this call.
    if (heldPreviews)
        out.holdPreview = [heldPreviews](const Document& doc) { heldPreviews->push_back(doc); };
    // The output's own question goes in as an argument and what question() returns takes its
    // place. This has to happen before the output is used by the dispatcher.
    if (runPrinter)
        out.ask = runPrinter->question(out.ask);
    LabelDispatcher d(*DM, out, uiHooks());
    return f(d);
}

} // namespace

// Of the wrappers around withDispatcher(), this one alone passes held previews and a run's printer
// answer; the others leave both null.
DispatchResult DespacharEtiquetasRecarga(int idRecarga, QWidget* parent, std::vector<Document>* heldPreviews,
                                         RunPrinterAnswer* runPrinter)
{
    return withDispatcher(
        parent, [idRecarga](LabelDispatcher& d) { return d.DespacharEtiquetasRecarga(idRecarga); }, heldPreviews,
        runPrinter);
}

DispatchResult ImprimirListadoEtiquetasRecarga(int idRecarga, QWidget* parent)
{
    return withDispatcher(parent,
                          [idRecarga](LabelDispatcher& d) { return d.ImprimirListadoEtiquetasRecarga(idRecarga); });
}

DispatchResult ImprimirResumenCompletoRecarga(int idRecarga, bool preview, QWidget* parent)
{
    return withDispatcher(parent, [idRecarga, preview](LabelDispatcher& d) {
        return d.ImprimirResumenCompletoRecarga(idRecarga, preview);
    });
}

// Capturing call by reference is fine because withDispatcher() runs the lambda before it returns.
DispatchResult ImprimirLayoutRecarga(int idRecarga, const LayoutCall& call, QWidget* parent)
{
    return withDispatcher(parent,
                          [idRecarga, &call](LabelDispatcher& d) { return d.ImprimirLayoutRecarga(idRecarga, call); });
}

namespace {

// The template list shows what each fixed template prints beside its code;
// the combo's text, which is stored, stays the code.
class TemplateListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Builds the text shown in the open list only: a fixed template becomes its code, three spaces
    // and its description, and a code without a description stays as it is.
    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        const QString code = QStyledItemDelegate::displayText(value, locale);
        if (!designCode(code).isEmpty())
            return code; // a design names its description already
        const QString what = descripcionPlantilla(code);
        return what.isEmpty() ? code : code + QStringLiteral("   ") + what;
    }
};

} // namespace

// Can be called again on the same combo: the items are replaced, the delegate is kept and the
// list's width is measured anew. It ends with nothing selected, so the caller sets the current
// template afterwards.
void ListaPlantillasEtiquetas(QComboBox* combo)
{
    combo->clear();
    const QStringList plantillas = labels::ListaPlantillasEtiquetas(DM, EsModoTodo());
    combo->addItems(plantillas);
    // The same description as a tooltip, which still serves when the list had to be cut to the
    // screen's width.
    for (int i = 0; i < plantillas.size(); ++i)
        combo->setItemData(i, descripcionPlantilla(plantillas[i]), Qt::ToolTipRole);
    // Reuses the delegate of an earlier fill. dynamic_cast is needed because the class has no
    // Q_OBJECT, so qobject_cast could not tell it from its base.
    auto* delegate = dynamic_cast<TemplateListDelegate*>(combo->itemDelegate());
    if (!delegate) {
        delegate = new TemplateListDelegate(combo);
        combo->setItemDelegate(delegate);
    }
    // The open list as wide as its longest code and description (within
    // the screen): a description cut in its middle names no template.
    QAbstractItemView* view = combo->view();
    // Qt's item views put this much space on either side of a text: the focus frame's margin plus
    // one pixel.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    int widest = 0;
    // Measures displayText(), the text really painted, rather than the shorter code.
    for (const QString& p : plantillas)
        widest = std::max(widest, view->fontMetrics().horizontalAdvance(delegate->displayText(p, view->locale())));
    // Text, margins, both frame edges and a vertical scroll bar: a text of 300 with margin 3,
    // frame 1 and bar 16 gives 300 + 12 + 2 + 16 = 330.
    int wanted = widest + 4 * margin + 2 * view->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, view)
        + view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    if (const QScreen* screen = combo->screen())
        wanted = std::min(wanted, screen->availableGeometry().width());
    // Set on the list and not on the combo, so the open list can be wider than the closed box.
    view->setMinimumWidth(wanted);
    // Adding items to an empty combo selects the first one; without this a template would seem
    // chosen.
    combo->setCurrentIndex(-1);
    if (combo->isEditable())
        combo->setEditText(QString());
}

void PrintPacientes(const QString& title, const ReportRows& rows, int kind, const QString& category, QWidget* parent)
{
    // The wait cursor covers only the building of the document and is taken off before the modal
    // preview opens.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Document doc = labels::PrintPacientes(title, rows, kind, category, LabelSettings::fromPreferences());
    QApplication::restoreOverrideCursor();
    showPreview(doc, parent);
}

// Gives the row chosen in the combo, counted from 0, or -1 on cancel. An accepted dialog with no
// row selected gives -1 as well.
int SeleccionarEtiqueta(QWidget* parent)
{
    TDlgSelectEtiqueta dlg(parent);
    return dlg.exec() == QDialog::Accepted ? dlg.ComboBox1->currentIndex() : -1;
}

} // namespace qorv::labels

namespace qorv {

namespace {
// The "idRecarga" argument wins and the tag serves only when that argument is absent. A value that
// is no number becomes 0.
int loadOf(const ScreenContext& c)
{
    return c.arguments.value(QStringLiteral("idRecarga"), c.tag).toInt();
}

// The settings screen's test label: the fixed layouts print their sample
// texts; any other template prints the labels of load 1 through the dispatch.
// No template given: the pharmacy's, as the loads print it.
void printTestLabel(const QString& given, QWidget* parent)
{
    const QString plantilla = given.isEmpty() ? labels::LabelSettings::fromPreferences().PEtiquetas : given;
    using Layout = labels::LayoutOutcome (*)(labels::LabelContext&);
    // The numbers in the codes and in the function names do not line up: "Dosarion-m.001" runs
    // ImprimirEtiquetas002. Codes are compared exactly, so a new fixed layout needs its full code
    // here or it falls through to the print of load 1.
    static const std::pair<const char*, Layout> fixed[] = {
        {"Dosarion-m.000", &labels::ImprimirEtiquetas},
        {"Dosarion-m.001", &labels::ImprimirEtiquetas002},
        {"Dosarion-m.002", &labels::ImprimirEtiquetas003},
        {"Dosarion-m.003", &labels::ImprimirEtiquetas004},
        // Both -m.005 test prints show the list layout's sample.
        {"Dosarion-m.005 (1)", &labels::ImprimirEtiquetasPrototipo5},
        {"Dosarion-m.005 (2)", &labels::ImprimirEtiquetasPrototipo5},
        {"Dosarion-e.000", &labels::ImprimirEtiquetasDosarionm1},
        {"Dosarion-e.001", &labels::ImprimirEtiquetasDosarionm1},
    };
    for (const auto& [name, layout] : fixed) {
        if (plantilla != QLatin1String(name))
            continue;
        // No data module and an empty input: the fixed layouts need neither for their sample.
        labels::LabelContext ctx(nullptr, labels::LabelSettings::fromPreferences(), labels::LabelInput{});
        const labels::LayoutOutcome o = layout(ctx);
        // A copy, because print() may write its own error into it; the message below then covers
        // both a failed layout and a failed print.
        QString error = o.error;
        if (o.ok) {
            labels::PrinterOutput out(parent);
            if (out.print(o.document, ctx.settings().EtiPrinter, o.preview, &error))
                return;
        }
        // A failure that leaves no text ends silently.
        if (!error.isEmpty())
            MensajeAviso(error);
        // A fixed template stops here even after a failure and never goes on to print load 1.
        return;
    }
    labels::DespacharEtiquetasRecarga(1, parent);
}
} // namespace

// The openers capture nothing: each takes what it needs from the ScreenContext when it is called,
// so settings and DM are read at that moment and not at registration.
void registerLabelScreens(ScreenOpeners& screens)
{
    // Every report and held-back label print of the other screens opens here.
    labels::setPreviewViewer([](const labels::Document& doc, QWidget* parent) {
        labels::showPreview(doc, parent ? parent : QApplication::activeWindow());
    });
    // An absent "heldPreviews" or "runPrinter" converts to a null pointer, which withDispatcher()
    // takes as not asked for. Both objects stay the caller's.
    screens.add(screenname::LabelsOfLoad, [](const ScreenContext& c) -> QWidget* {
        labels::DespacharEtiquetasRecarga(
            loadOf(c), c.mainWindow,
            c.arguments.value(QStringLiteral("heldPreviews")).value<std::vector<labels::Document>*>(),
            c.arguments.value(QStringLiteral("runPrinter")).value<labels::RunPrinterAnswer*>());
        return nullptr;
    });
    screens.add(screenname::LabelPrinterForRun, [](const ScreenContext& c) -> QWidget* {
        auto* answer = c.arguments.value(QStringLiteral("runPrinter")).value<labels::RunPrinterAnswer*>();
        // The answer is kept in the caller's object, so without one there is no point in asking.
        if (!answer)
            return nullptr;
        labels::PrinterOutput out(c.mainWindow);
        // installed is a callable that may be unset, and calling it then would throw; an empty
        // list stands in for it.
        answer->askBefore(labels::LabelSettings::fromPreferences().EtiPrinter,
                          out.installed ? out.installed() : QStringList(), out.ask);
        return nullptr;
    });
    screens.add(screenname::DeliveryPrintout, [](const ScreenContext& c) -> QWidget* {
        labels::ImprimirListadoEtiquetasRecarga(loadOf(c), c.mainWindow);
        return nullptr;
    });
    screens.add(screenname::LoadSummary, [](const ScreenContext& c) -> QWidget* {
        // Without a "preview" argument the summary is previewed, not printed straight away.
        labels::ImprimirResumenCompletoRecarga(loadOf(c), c.arguments.value(QStringLiteral("preview"), true).toBool(),
                                               c.mainWindow);
        return nullptr;
    });
    screens.add(screenname::LabelLayoutOfLoad, [](const ScreenContext& c) -> QWidget* {
        // Both flags count as true when their argument is absent; an absent routine is an empty
        // string.
        labels::LayoutCall call;
        call.routine = c.arguments.value(QStringLiteral("routine")).toString();
        call.preview = c.arguments.value(QStringLiteral("preview"), true).toBool();
        call.withLabelBlock = c.arguments.value(QStringLiteral("withLabelBlock"), true).toBool();
        labels::ImprimirLayoutRecarga(loadOf(c), call, c.mainWindow);
        return nullptr;
    });
    screens.add(screenname::LabelPositions, [](const ScreenContext& c) -> QWidget* {
        // Returned without being run, unlike the one in uiHooks(): the caller shows it and reads
        // vneti. The main window, as parent, deletes it at the latest when it closes.
        auto* dlg = new TDlgPrintEti(c.mainWindow);
        const QStringList pages = c.arguments.value(QStringLiteral("pages")).toStringList();
        if (!pages.isEmpty())
            dlg->soloPaginas(pages);
        return dlg;
    });
    screens.add(screenname::LabelTemplates, [](const ScreenContext& c) -> QWidget* {
        // The combo travels as a QObject pointer; the cast gives null for a missing argument or
        // another kind of object, and nothing is filled.
        if (auto* combo = qobject_cast<QComboBox*>(c.arguments.value(QStringLiteral("combo")).value<QObject*>()))
            labels::ListaPlantillasEtiquetas(combo);
        return nullptr;
    });
    screens.add(screenname::LabelDesigner, [](const ScreenContext& c) -> QWidget* {
        // The caller's data module goes before the global one, and with neither the designer does
        // not open.
        TDM* dm = c.dataModule ? c.dataModule : DM;
        if (!dm)
            return nullptr;
        labels::TFEtiDiseno designer(dm, c.mainWindow);
        designer.exec();
        return nullptr;
    });
    screens.add(screenname::LabelTest, [](const ScreenContext& c) -> QWidget* {
        printTestLabel(c.arguments.value(QStringLiteral("template")).toString(), c.mainWindow);
        return nullptr;
    });
    screens.add(screenname::RegistersReport, [](const ScreenContext& c) -> QWidget* {
        const auto* rows =
            c.arguments.value(QStringLiteral("rows")).value<const std::vector<labels::RegistroImpreso>*>();
        const QString fini = c.arguments.value(QStringLiteral("fini")).toString();
        const QString ffin = c.arguments.value(QStringLiteral("ffin")).toString();
        // The period is checked before anything is shown.
        const labels::PeriodoRegistros periodo = labels::periodoRegistros(fini, ffin);
        if (!periodo.error.isEmpty()) {
            MensajeAviso(periodo.error);
            return nullptr;
        }
        // Missing rows still give a report, an empty one; the vector has a name so that the
        // reference in the call below has something to bind to.
        const std::vector<labels::RegistroImpreso> none;
        labels::showPreview(labels::ImprimirRegistros(rows ? *rows : none, fini, ffin,
                                                      c.arguments.value(QStringLiteral("procedimiento")).toString(),
                                                      labels::LabelSettings::fromPreferences()),
                            c.mainWindow);
        return nullptr;
    });
    screens.add(screenname::MarChart, [](const ScreenContext& c) -> QWidget* {
        const auto* data = c.arguments.value(QStringLiteral("data")).value<const MemTable*>();
        // Unlike the registers report, a missing table prints nothing at all.
        if (!data)
            return nullptr;
        labels::showPreview(labels::ImprimirMarChart(*data, c.arguments.value(QStringLiteral("order")).toInt(),
                                                     c.arguments.value(QStringLiteral("descending")).toInt(),
                                                     labels::LabelSettings::fromPreferences()),
                            c.mainWindow);
        return nullptr;
    });
    screens.add(screenname::HospitalLidLabels, [](const ScreenContext& c) -> QWidget* {
        const auto* data = c.arguments.value(QStringLiteral("data")).value<const MemTable*>();
        if (!data)
            return nullptr;
        const labels::LayoutOutcome o = labels::ImprimirEtiquetasFR(
            *data, c.arguments.value(QStringLiteral("tipoBlister")).toInt());
        QString error = o.error;
        if (o.ok) {
            labels::PrinterOutput out(c.mainWindow);
            // The preview flag is false, so the labels are meant for the label printer of the
            // settings; error is filled on failure as in printTestLabel().
            if (out.print(o.document, labels::LabelSettings::fromPreferences().EtiPrinter, false, &error))
                return nullptr;
        }
        if (!error.isEmpty())
            MensajeAviso(error);
        return nullptr;
    });
    screens.add(screenname::PrintoutTidy, [](const ScreenContext&) -> QWidget* {
        labels::removeOldPrintouts();
        return nullptr;
    });
    screens.add(screenname::SelectLabel, [](const ScreenContext& c) -> QWidget* {
        const int chosen = labels::SeleccionarEtiqueta(c.mainWindow);
        // The row goes back through the caller's int, since an opener can only return a widget; -1
        // there means nothing was chosen.
        if (int* out = c.arguments.value(QStringLiteral("result")).value<int*>())
            *out = chosen;
        return nullptr;
    });
}

} // namespace qorv
