#pragma once
// The category delivery screen ("FormCategoriaEntrega"): the loads of a
// category waiting for delivery (or, in validation mode, for validation),
// delivered one by one by their code, scanned or typed, or all at once.
#include "validation/CategoryDesks.h"
#include "validation/ui/CategoryDeskScreen.h"

#include <memory>

class QPushButton;

namespace qorv {

class TFormCategoriaEntrega : public CategoryDeskScreen {
    Q_OBJECT
public:
    TFormCategoriaEntrega(const ScreenContext& c, bool validacion, DeliveryScreenServices services);

    QLabel *LRecogida, *LRecoger;
    QComboBox* CRecogida; // the pickup date
    QComboBox* CLRecoger; // the pickup mode: the item is the load's LEntrega
    QPushButton *Label3, *Entrega, *LValidar, *LValidartodos;
    CategoryDeliveryDesk* desk() const { return m_desk.get(); }

    void IniciarPantalla();
    // The pickup dates of the mode chosen; the box keeps its text.
    void CargarFechasRecogida();
    // A pickup date chosen (or the mode changed, `modo`): the list of the
    // loads to be picked up that day that way, the start date left out.
    void CRecogidaChange(bool modo);
    void CargarRecargas();
    void Label3Click();
    void CodigoLeido(const QString& code);
    void EntregaClick();
    void validateRow(int r);

protected:
    void scanned(const QString& code) override;
    void firstShown() override;

private:
    std::unique_ptr<CategoryDeliveryDesk> m_desk;
};

} // namespace qorv
