#pragma once
// The label-sheet position dialog: a picture of each sheet format; pressing
// the first free label of a partly used sheet tells how many positions to
// leave blank.
#include "app/ui/QorvForm.h"
#include "labels/PatientCards.h"

#include <QMap>

class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;

namespace qorv {

class TDlgPrintEti : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgPrintEti(QWidget* parent = nullptr);

    QTabWidget* TiposEti;
    QPushButton* Aceptar;
    QPushButton* Cancelar;
    int vneti = 0;

    // Shows only the named sheet pages ("PEtiquetas6x2", ...).
    void soloPaginas(const QStringList& pages);
    // Pressing position `n` of `page`.
    void pulsar(const QString& page, int n);
    QLabel* posicion(const QString& page, int n) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The number of positions to leave blank on the 6x2 sheet; nullopt when
// the dialog was cancelled.
std::optional<int> PreguntarPosicionEtiquetas6x2(QWidget* parent = nullptr);

} // namespace qorv
