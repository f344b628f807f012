#pragma once
// The filling guide of one hand dose: the blister drawn with the count to
// place in each cell, the medication with its pill picture, lot, expiry,
// serial number and warning; "CONTINUAR" (Enter) and "CANCELAR" (Escape).
// One dialog for the three guides (round, square, square from the front);
// its texts come from loading/FillingGuides.h. The load screens open it
// through the table of screen openers (screenname::FillingGuide).
#include "app/ui/QorvForm.h"
#include "loading/screens/FillingGuides.h"

#include <QImage>

#include <functional>

class QFrame;
class QLabel;
class QPushButton;

namespace qorv {

class BlisterDrawing;

// The pill of a medication on white and whether its shape is known (the
// catalogue's pill pictures by default).
struct GuidePill {
    QImage picture;
    bool knownShape = false;
};
using GuidePillSource = std::function<GuidePill(int idMedicamento)>;
GuidePill catalogueGuidePill(int idMedicamento);

class TDlgBlisterManual : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgBlisterManual(QWidget* parent = nullptr, GuidePillSource pills = catalogueGuidePill);

    // Fills the dialog from a guide request (the entry routine's steps).
    void setRequest(const FillingGuideRequest& request);
    // The 28 cells from a dose text, with the stored portion.
    void ponerdosis(const QString& doseText);

    QLabel* LMEDICAMENTO;
    QLabel* LDESCRIPCION;
    QLabel* LIDMedicamento;
    BlisterDrawing* IB;
    QFrame* Plote;
    QLabel* lote;
    QLabel* caducidad;
    QLabel* NSerie;
    QLabel* Laviso;
    QLabel* av1;
    QLabel* av2;
    QLabel* av3;
    QLabel* ImgPasti;
    QFrame* Shape32; // the pill's frame
    QPushButton* lblAceptar; // CONTINUAR
    QPushButton* Label1; // CANCELAR

    GuideKind kind() const { return m_kind; }
    GuidePicture picture() const { return m_picture; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    GuidePillSource m_pills;
    GuideKind m_kind = GuideKind::Square;
    GuidePicture m_picture = GuidePicture::Spanish;
    Fraction m_porcion = Fraction::whole();
};

// The guide's entry routine: the dialog for `request`, shown modally; 1 for
// "CONTINUAR", 2 otherwise.
int ShowBlisterGuide(const FillingGuideRequest& request, QWidget* parent = nullptr,
                     GuidePillSource pills = catalogueGuidePill);
int BlisterManualCuadrado(const FillingGuideRequest& request, QWidget* parent = nullptr);
int BlisterManualRedondo(const FillingGuideRequest& request, QWidget* parent = nullptr);
int BlisterManualCuadradoDelante(const FillingGuideRequest& request, QWidget* parent = nullptr);

// The reminder device's blister, drawn behind the round guide's cells.
QImage deviceBlisterPicture();

} // namespace qorv
