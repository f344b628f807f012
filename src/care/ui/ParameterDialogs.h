#pragma once
// The analytic parameters: the list they are chosen from (and created,
// edited and deleted in), the parameter dialog, and the chart of one
// parameter's results over a diagnosis's period beside the grid of its
// values.
#include "app/ui/QorvForm.h"
#include "care/CareListings.h"
#include "care/ParameterStore.h"

#include <QChartView>

class QLabel;
class QMenu;
class QMenuBar;
class QLineEdit;
class QPushButton;

namespace qorv {

class CareGrid;

class TFormParamAnalisis : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TFormParamAnalisis(QWidget* parent = nullptr);
    CareGrid* DBGrid1;
    QMenuBar* MainMenu1; // "Parámetro Analítico": Nuevo, Editar, Borrar
    QMenu* PopupMenu1; // the same on the grid
    QPushButton* btnNuevo;
    QPushButton* btnEditar;
    QPushButton* btnBorrar;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;
    int vIDParam = 0;
    MemTable lista;
    void Cargar();
    void Nuevo();
    void Editar();
    void Borrar();
    // ACEPTAR and a double click: the current row, or no choice on an
    // empty list.
    void Elegir();
};

// The chooser; the chosen parameter, 0 when none.
int ElegirParametroAnalitico(QWidget* parent = nullptr);

class TDlgParamAnalisis : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgParamAnalisis(const ParametroAnalitico& p, QWidget* parent = nullptr);
    QLineEdit* DescParam;
    QLineEdit* VMin;
    QLineEdit* VMax;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;
    QLocale locale = FormatoNumerosCuidado(); // the program's number format
    bool Guardar();

private:
    ParametroAnalitico m_p;
};

bool ShowParamAnalisisNuevo(QWidget* parent = nullptr);
bool ShowParamAnalisisEditar(int idParam, QWidget* parent = nullptr);

// The evolution chart of one parameter's results (the dialog below and the
// follow-up summary's tab): the results, the upper and the lower limit, each
// point labelled with its date, the oldest on the left; the value axis starts
// at zero and steps in round numbers. The dates read across, whole; where
// the chart is too narrow for all of them side by side, every second (third,
// ...) point is labelled, the most recent always.
class GraficoEvolucion : public QChartView {
    Q_OBJECT
public:
    explicit GraficoEvolucion(QWidget* parent = nullptr);
    // Draws the rows of a CargarResultadosParametros table.
    void cargar(const MemTable& resultados);
    // The results drawn (Null values are not).
    int puntos() const { return m_puntos; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Labels the points whose dates fit side by side in the plot's width.
    void rotularFechas();

    int m_puntos = 0;
    QStringList m_fechas; // the date of each point, left to right
    int m_paso = 0; // every how many points a date is written
};

class TDlgShowParamAnalisis : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgShowParamAnalisis(int idPaciente, int idParam, int idDiag, QWidget* parent = nullptr);
    QLabel* LDescParam;
    CareGrid* DBGrid1;
    GraficoEvolucion* Chart;
    QPushButton* btnCerrar;
    MemTable resultados;
    // A result above its upper or below its lower limit (when present).
    bool fueraDeLimites(int row) const;
};

void ShowEvolucionParametros(int idPaciente, int idParam, int idDiag, QWidget* parent = nullptr);

} // namespace qorv
