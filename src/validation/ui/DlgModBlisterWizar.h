#pragma once
// The blister modification wizard: page 1 shows the load, the period to
// plan again and the medications that cannot be filled; MODIFICAR BLISTER
// works out the change, the change pages show per medication the cells
// where pills go in (blue, "AÑADIR") or out (red, "QUITAR"), and ACEPTAR
// applies it once every page was seen.
#include "app/ui/QorvForm.h"
#include "validation/BlisterModWizard.h"
#include "validation/ui/DlgBlisterManual.h"

class QDateEdit;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace qorv {

class BlisterDrawing;
class ScreenOpeners;
class TDM;

// The name under which the take and day selector is registered: arguments
// "idRecarga" and "mode" (1: the days not to modify); "result" points at a
// QVariantMap that gets "seleccion" (28 values, "0" a marked cell; empty
// when cancelled).
QString DaySelectorScreenName();

class TDlgModBlisterWizar : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgModBlisterWizar(TDM& dm, int idRecarga, int tipoBlister, ScreenOpeners* screens, QWidget* parent = nullptr,
                        GuidePillSource pills = catalogueGuidePill);

    // False when the load could not be opened (the caller shows nothing).
    bool abierto() const { return m_abierto; }
    // The load that stands after the wizard.
    int VNIDRecarga() const { return m_wizard.idRecargaFinal(); }
    BlisterModWizard& wizard() { return m_wizard; }
    int NPag() const { return m_pagina; }

    void Tratamiento(); // TRATAMIENTO
    void ModificarBlister(); // MODIFICAR BLISTER
    void Siguiente(); // SIGUIENTE / FINALIZAR
    void Anterior(); // ANTERIOR
    void Calcelar(); // CANCELAR on a change page: back to page 1, ACEPTAR off
    void Aceptar(); // ACEPTAR
    void Faltante(int fila); // double-click in the missing list

    QStackedWidget* paginas;
    QLabel *LPaciente, *LBlister, *LFInicio, *LFFin, *LPreparado, *LPreparadoPor, *LValidado, *LValidadoPor,
        *LEntregado, *LRetornado;
    QDateEdit *edtFecha, *EdtFechaF;
    QTableWidget* DBGrid1;
    QPushButton *BTValidar, *Button2, *BTAceptar, *Button1;
    BlisterDrawing* dibujo;
    QLabel *LPastilla, *LDireccion, *LIdMedicamento, *LNombre, *LDescripcion;
    QPushButton *Button4, *BTSig, *Button9;

private:
    void MostrarPagina();
    void captionSiguiente();
    void volverPagina1(bool aceptar);
    void tamano(const QSize& s);

    TDM& m_dm;
    BlisterModWizard m_wizard;
    ScreenOpeners* m_screens;
    GuidePillSource m_pills;
    bool m_abierto = false;
    int m_pagina = 0;
};

// Runs the wizard over load `idRecarga`; the load that stands afterwards
// (the new one after ACEPTAR), or 0 when the wizard could not open.
int ModificarCargaAsistida(TDM& dm, int idRecarga, int tipoBlister, ScreenOpeners* screens, QWidget* parent = nullptr);

} // namespace qorv
