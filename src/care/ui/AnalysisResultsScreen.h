#pragma once
// The patient's analysis results by date, hosted in the patient workspace:
// the dates, the values of the one current (typed in place, out of their
// limits in red) and the evolution of a parameter.
#include "app/ui/DateField.h"
#include "app/ui/QorvScreen.h"
#include "base/db/RowEdit.h"
#include "data/MemTable.h"

#include <QDate>

class QLabel;
class QMenu;
class QPushButton;
class QTableView;

namespace qorv {

class CareGrid;
class TablaResultados;

class TPaciente_Osa_Analisis : public QorvScreen {
    Q_OBJECT
public:
    TPaciente_Osa_Analisis(const ScreenContext& context, const QString& idPaciCode, QWidget* parent = nullptr);
    ~TPaciente_Osa_Analisis() override;
    QString IDPaciCode;
    QLabel* LTitulo;
    QLabel* LAlta;
    CareGrid* GridFechas;
    DateField* FECHA;
    QPushButton* btnNuevo;
    QPushButton* btnEliminar;
    QTableView* GridResultados;
    QPushButton* btnEvolucion;
    // "Analisis" (Nuevo, Eliminar), the dates grid's pop-up with the same
    // two, and the results grid's pop-up with the evolution chart.
    QMenu* MenuAnalisis;
    QMenu* PopupFechas;
    QMenu* PopupResultados;
    MemTable fechas;
    MemTable CDSAnalisis;
    bool TablaCargada = false;
    QDate fechaMostrada; // the date whose results the grid shows
    bool m_leyendoFechas = false; // the dates list is being filled: its current row means nothing yet

    void CargarFechasAnalisis();
    void vaciarResultados();
    void CargarResultadosFecha(const QDate& fecha);
    void Nuevo();
    void Eliminar();
    void Evolucion();
    // Writes a value still being typed.
    void TerminarEdicion();
    // A value typed for `fecha` was not written (changed or deleted at
    // another workstation): tells it and shows the date, or the dates, as
    // they now stand.
    void valorRechazado(RowEditOutcome outcome, const QString& mensaje, const QDate& fecha);
    // Whether the results grid shows row `row`'s value in red.
    bool valorFuera(int row) const;

protected:
    void closeScreen() override;
    void hideEvent(QHideEvent* event) override;

private:
    TablaResultados* m_modelo;
};

} // namespace qorv
