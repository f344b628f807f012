#include "labels/ui/LabelScreens.h"

#include "app/Language.h"
#include "app/Settings.h"
#include "app/ui/MessageDialogs.h"
#include "data/DataModule.h"
#include "labels/ui/LabelPreviewDialog.h"
#include "labels/ui/PrinterOutput.h"
#include "labels/ui/SelectLabelDialog.h"

#include <QApplication>
#include <QComboBox>

namespace qorv::labels {
namespace {

DispatchHooks uiHooks()
{
    DispatchHooks h;
    h.warn = [](const QString& m) { MensajeAviso(m); };
    h.busy = [](bool on) {
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    return h;
}

template <class F>
DispatchResult withDispatcher(QWidget* parent, F&& f)
{
    if (!DM) {
        DispatchResult r;
        r.message = QStringLiteral("no data module");
        return r;
    }
    PrinterOutput out(parent);
    LabelDispatcher d(*DM, out, uiHooks());
    return f(d);
}

} // namespace

DispatchResult DespacharEtiquetasRecarga(int idRecarga, QWidget* parent)
{
    return withDispatcher(parent, [idRecarga](LabelDispatcher& d) { return d.DespacharEtiquetasRecarga(idRecarga); });
}

DispatchResult ImprimirListadoEtiquetasRecarga(int idRecarga, QWidget* parent)
{
    return withDispatcher(parent, [idRecarga](LabelDispatcher& d) { return d.ImprimirListadoEtiquetasRecarga(idRecarga); });
}

DispatchResult ImprimirResumenCompletoRecarga(int idRecarga, bool preview, QWidget* parent)
{
    return withDispatcher(parent,
                          [idRecarga, preview](LabelDispatcher& d) { return d.ImprimirResumenCompletoRecarga(idRecarga, preview); });
}

void ListaPlantillasEtiquetas(QComboBox* combo)
{
    combo->clear();
    combo->addItems(labels::ListaPlantillasEtiquetas(DM, EsModoTodo()));
    combo->setCurrentIndex(-1);
    if (combo->isEditable())
        combo->setEditText(QString());
}

void PrintPacientes(const QString& title, const ReportRows& rows, int kind, const QString& category, QWidget* parent)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Document doc = labels::PrintPacientes(title, rows, kind, category, LabelSettings::fromPreferences());
    QApplication::restoreOverrideCursor();
    showPreview(doc, parent);
}

int SeleccionarEtiqueta(QWidget* parent)
{
    TDlgSelectEtiqueta dlg(parent);
    return dlg.exec() == QDialog::Accepted ? dlg.ComboBox1->currentIndex() : -1;
}

void registerLabelScreens(const ScreenRegistrar& add)
{
    add(QStringLiteral("DespacharEtiquetasRecarga"), [](QWidget* p, int id) { DespacharEtiquetasRecarga(id, p); });
    add(QStringLiteral("ImprimirListadoEtiquetasRecarga"), [](QWidget* p, int id) { ImprimirListadoEtiquetasRecarga(id, p); });
    add(QStringLiteral("ImprimirResumenCompletoRecarga"), [](QWidget* p, int id) { ImprimirResumenCompletoRecarga(id, true, p); });
    add(QStringLiteral("TDlgSelectEtiqueta"), [](QWidget* p, int) { SeleccionarEtiqueta(p); });
}

} // namespace qorv::labels
