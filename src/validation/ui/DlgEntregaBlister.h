#pragma once
// The delivery dialog of one patient: the loads waiting for delivery (or,
// in validation mode, for validation), delivery by selection, typed code or
// scan, and the medications the next load will lack.
#include "app/ui/QorvScreen.h"
#include "data/MemTable.h"
#include "validation/DeliveryDesk.h"
#include "validation/ui/DeliveryScreens.h"

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;
class QAction;
class QMenu;

namespace qorv {

class TDlgEntregaBlister : public QorvScreen {
    Q_OBJECT
public:
    TDlgEntregaBlister(const ScreenContext& context, bool validacion, DeliveryScreenServices services,
                       QWidget* parent = nullptr);
    ~TDlgEntregaBlister() override;
    // The screen's title: the validation list's or the delivery's.
    static QString screenTitle(bool validacion);

    bool IValidacion = false;
    QString IDPaciCode;

    QLabel* Label1;
    QLabel* LabelAlta;
    QLabel* LabelBaja;
    QLabel* LTitulo;
    QorvGrid* DBGrid1;
    QLineEdit* edtRosseta;
    QPushButton* Entrega;
    QPushButton* LValidar;
    QFrame* PanelPendientes;
    QorvGrid* DBGrid2;
    QPushButton* Label2;
    // The list's pop-up menu: the mode's action and, in workshop mode when
    // the reminder device screen exists, "Kavelto".
    QMenu* PopupMenu1;
    QAction* EntregaBlister1;
    QAction* ValidarBlister1;
    QAction* N1;
    QAction* Kavelto1;
    // The dialog's own menu: "Archivo" > "Cerrar", "Blister" > "Validar",
    // "Entregar" (the mode's one only).
    QAction* Exit1;
    QAction* Validar1;
    QAction* Entregar1;

    DeliveryDesk* desk() const { return m_desk.get(); }
    // Rebuilds the list (and the pending panel) from the database.
    void IniciarDialogo();

public Q_SLOTS:
    void EntregarBlister();
    void BuscarYEntregar();
    void CodigoLeido(const QString& code);
    void ConsultarCarga();
    void Validar();
    void Label2Click();
    void Kavelto1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int selectedLoad() const;
    void hookScanner(bool on);
    int patientId() const;

    DeliveryScreenServices m_services;
    std::unique_ptr<DeliveryDesk> m_desk;
    MemTable m_list;
    MemTableModel* m_listModel = nullptr;
    MemTableModel* m_pendingModel = nullptr;
    bool m_started = false;
};

// The same dialog in validation mode, a class of its own so that the main
// window keeps one of each open.
class TDlgEntregaBlisterValidacion : public TDlgEntregaBlister {
    Q_OBJECT
public:
    TDlgEntregaBlisterValidacion(const ScreenContext& context, DeliveryScreenServices services,
                                 QWidget* parent = nullptr)
        : TDlgEntregaBlister(context, true, std::move(services), parent)
    {
    }
};

// Prints `doc` through the services' output (preview or the printer named),
// or shows it in the program's preview when there is none.
void printDocument(const DeliveryScreenServices& services, QWidget* parent, const labels::Document& doc, bool preview,
                   const QString& printer = QString());

} // namespace qorv
