#pragma once
// The category return screen ("FormCategoriaRetorno"): the loads of a
// category delivered on a date, returned all at once or one in detail
// (its code scanned or typed, or its row opened). It shows again the
// delivery date of the last load returned in detail, until the category
// start screen forgets it.
#include "validation/CategoryDesks.h"
#include "validation/ui/CategoryDeskScreen.h"

#include <memory>

class QDateEdit;
class QPushButton;

namespace qorv {

class TFormCategoriaRetorno : public CategoryDeskScreen {
    Q_OBJECT
public:
    TFormCategoriaRetorno(const ScreenContext& c, DeliveryScreenServices services);

    QDateEdit* edtFecha;
    QPushButton* Entrega;
    CategoryReturnDesk* desk() const { return m_desk.get(); }

    void UIInit();
    void CargarCargas();
    void RetornarDetalle(int r);
    void Buscar(const QString& code);
    void EntregaClick();

    static void forgetReturnDate();

protected:
    void scanned(const QString& code) override;
    void firstShown() override;

private:
    std::unique_ptr<CategoryReturnDesk> m_desk;
};

} // namespace qorv
