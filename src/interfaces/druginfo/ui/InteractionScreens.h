#pragma once
// The interactions among a patient's medicines (TdlgListItera, one TFraMedi
// per interaction), the detail of one with its monograph (TdlgWSInterPriAct)
// and the printed report of the marked ones. Monographs are asked off the
// screen's thread; HTML is shown inert.
#include "app/ui/QorvForm.h"
#include "interfaces/druginfo/InteractionReport.h"

#include <QFrame>
#include <QTextBrowser>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace qorv {

class ScreenOpeners;

// A text browser that fetches nothing: no remote resource, no link followed.
class InertBrowser : public QTextBrowser {
public:
    explicit InertBrowser(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
};

class TFraMedi : public QFrame {
    Q_OBJECT
public:
    TFraMedi(int number, const Interaccion& i, bool prm, QWidget* parent = nullptr);
    Interaccion interaccion;
    QLabel* lNum;
    QLabel* Tmed1;
    QLabel* Tmed2;
    QLabel* TPact1;
    QLabel* TPact2;
    QLabel* Tsig;
    QLabel* TValor;
    QLabel* Imagen; // the light of the code; empty for codes without one
    QCheckBox* CBImprimir;
    QPushButton* Detalles;
    QPushButton* BTPRM;
signals:
    void detallesPedidos(TFraMedi* frame);
    void prmPedido(TFraMedi* frame);
};

class TdlgWSInterPriAct : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TdlgWSInterPriAct(QWidget* parent = nullptr);
    void cargar(const TFraMedi& frame, const InteraccionInfo& info);
    QLabel *Tmed1, *Tmed2, *TPact1, *TPact2;
    QLabel *Ttitulo, *TMedidas, *TNaturaleza, *TSentido, *TSignificacion;
    QTabWidget* Paginas;
    InertBrowser *WEfecto, *WImportancia, *WMecanismo, *WEvidencias, *WReferencias;
    QPushButton* Aceptar;
    QPushButton* Imprimir;
    std::vector<InteractionReportRow> CDSTextos;
};

class TdlgListItera : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TdlgListItera(QWidget* parent = nullptr);
    void ui_CargarMedicamentos(const QList<Interaccion>& interacciones);
    void ui_todas(bool marcar);
    // "IMPRIMIR SELECCIONADOS": the monographs of the marked interactions,
    // then the report.
    void imprimirSeleccionados();
    QList<TFraMedi*> frames() const { return m_frames; }

    QCheckBox* CBTodas;
    QPushButton* Aceptar;
    QPushButton* ImprimirSeleccionados;
    // Where the report goes (tests record it); default: a PDF opened.
    std::function<bool(const labels::Document&)> documentViewer;
    // A medication-related problem from an interaction (medicines as
    // "code1;code2"); unset while the follow-up screens are not there.
    std::function<void(const QString& medicamentos)> crearPrm;
    // The current patient's number and name for the report.
    QString refPaciente, nombrePaciente;

private:
    void detalles(TFraMedi* frame);
    QVBoxLayout* m_list;
    QList<TFraMedi*> m_frames;
};

// A refusal of the drug-information service ("BotPlus error : ..."), shown
// on the screen's thread. A call made off it waits until the message is
// closed, so that what a screen opens with the empty answer comes after the
// message and not over it.
void showDrugInfoRefusal(const QString& text);

// A service's HTML text (an error page) shown inert; "ACEPTAR" closes it.
class TDlgShowWHTMLmes : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgShowWHTMLmes(const QString& html, QWidget* parent = nullptr);
    InertBrowser* WError;
    QPushButton* lblAceptar;
};

// Shows the text in a TDlgShowWHTMLmes, modally.
void ShowDlgShowWHTMLmes(const QString& html, QWidget* parent = nullptr);

void registerDrugInfoScreens(ScreenOpeners& screens);

} // namespace qorv
