/*
 * Handles the return of a category's delivered loads, in bulk or one at a time. Choosing a
 * delivery date makes the desk load that day's list; a double click, a typed code or a scan leads
 * to RetornarDetalle, which opens the patient return dialog and reloads the list once it closes.
 * The date in use is kept in a variable of the file, so a screen opened later can start on it
 * again.
 */
#include "validation/ui/FormCategoriaRetorno.h"

#include "app/ui/MessageDialogs.h"
#include "data/DataModule.h"
#include "validation/ui/AdherenceUi.h"
#include "validation/ui/FormPacienteRetorno.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace qorv {

namespace {

// The delivery date of the category return chosen when a load was last
// returned in detail; the start screen forgets it.
QString rememberedReturnDate;

} // namespace

// The date outlives any one screen and is shared by them all, hence a static method that needs no
// instance.
void TFormCategoriaRetorno::forgetReturnDate()
{
    rememberedReturnDate.clear();
}

TFormCategoriaRetorno::TFormCategoriaRetorno(const ScreenContext& c, DeliveryScreenServices services)
    : CategoryDeskScreen(c, QStringLiteral("FormCategoriaRetorno"),
                         adhTxt("CAPTION_RETORNO_PACIENTE", "RETORNOS PACIENTES"), 0, std::move(services))
{
    QHBoxLayout* head = dateRow("LEntregadas", QStringLiteral("CARGAS  ENTREGADAS"));
    addCodeBox(head);
    head->addWidget(namedWidget<QLabel>(this, "LRetornado", QStringLiteral("RETORNADO")));
    edtFecha = namedWidget<QDateEdit>(this, "edtFecha");
    edtFecha->setCalendarPopup(true);
    edtFecha->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edtFecha->setDate(QDate::currentDate());
    // A return cannot be dated later than today.
    edtFecha->setMaximumDate(QDate::currentDate());
    head->addWidget(edtFecha);
    Entrega = namedWidget<QPushButton>(this, "Entrega", QStringLiteral("RETORNAR TODOS"));
    head->addWidget(Entrega);
    addList(head, QStringLiteral("BLISTER PENDIENTE DE RETORNO"));
    DeskPrompts prompts;
    prompts.confirm = [](const QString& q) { return Confirmar(q) == kAnswerYes; };
    prompts.error = [](const QString& t) { MensajeError(t); };
    prompts.warning = [](const QString& t) { MensajeAviso(t); };
    if (c.dataModule) {
        m_desk = std::make_unique<CategoryReturnDesk>(*c.dataModule, category(), prompts);
        setDeskList(&m_desk->list());
    }
    connect(LFechaCarga, &QComboBox::currentTextChanged, this, [this] {
        // Filling the box emits this signal as well; UIInit raises the flag and loads the list
        // itself.
        if (m_filling || LFechaCarga->currentText().isEmpty())
            return;
        CargarCargas();
        // The next thing done after choosing a date is reading a label.
        edtRosseta->setFocus();
    });
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this](int r) { RetornarDetalle(r); });
    connect(edtRosseta, &QLineEdit::returnPressed, this, [this] { Buscar(edtRosseta->text()); });
    connect(Entrega, &QPushButton::clicked, this, [this] { EntregaClick(); });
    addFileCloseMenu("Cerrar1");
    formCreated();
}

void TFormCategoriaRetorno::UIInit()
{
    if (!m_desk)
        return;
    m_filling = true;
    LFechaCarga->clear();
    const QStringList dates = m_desk->deliveryDates();
    // With nothing delivered the box offers today alone, so there is still a valid date to load.
    LFechaCarga->addItems(dates.isEmpty() ? QStringList{QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))}
                                          : dates);
    // The remembered date is taken up only while the desk still lists it; otherwise the box stays
    // on its first item.
    if (!rememberedReturnDate.isEmpty() && dates.contains(rememberedReturnDate))
        LFechaCarga->setCurrentText(rememberedReturnDate);
    m_filling = false;
    CargarCargas();
}

void TFormCategoriaRetorno::CargarCargas()
{
    if (!m_desk)
        return;
    m_desk->load(QDate::fromString(LFechaCarga->currentText(), QStringLiteral("dd/MM/yyyy")));
    showList();
}

void TFormCategoriaRetorno::RetornarDetalle(int r)
{
    TDM* dm = context().dataModule;
    if (!m_desk || !dm || r < 0 || r >= m_desk->list().rowCount() || !m_desk->allowed())
        return;
    const int pac = m_desk->list().value(r, QStringLiteral("IDPaciente")).toInt();
    const int id = m_desk->list().value(r, QStringLiteral("IDRecarga")).toInt();
    // The patient must be selected before the dialog opens, since its title takes the name from
    // the data module's selection. If the selection fails nothing opens.
    if (!dm->Paciente_SelByID(QString::number(pac)))
        return;
    // The patient list opens next on this category, where the patient whose
    // blister came back is.
    dm->SelectedCodcategoria = category();
    // Noted before the dialog runs, so it is kept even if the load is closed without being
    // returned.
    rememberedReturnDate = LFechaCarga->currentText();
    // This call returns when the dialog has been closed and deleted, so the reload below sees what
    // it saved.
    ShowFormPacienteRetornoDialog(context(), m_services, pac, id, this);
    CargarCargas();
}

void TFormCategoriaRetorno::Buscar(const QString& code)
{
    if (!m_desk || code.trimmed().isEmpty())
        return;
    const int r = m_desk->findCode(code);
    // Emptied before the detail opens, so the box is ready for the next label when the dialog
    // closes.
    edtRosseta->clear();
    if (r >= 0)
        RetornarDetalle(r);
}

void TFormCategoriaRetorno::EntregaClick()
{
    if (!m_desk)
        return;
    m_desk->retornarTodos(edtFecha->date());
    edtRosseta->clear();
    // The dates are read again, not just the list: a day whose loads have all come back may no
    // longer be offered.
    UIInit();
}

void TFormCategoriaRetorno::scanned(const QString& code)
{
    if (isVisible())
        Buscar(code);
}

void TFormCategoriaRetorno::firstShown()
{
    UIInit();
    edtRosseta->setFocus();
}

} // namespace qorv

#include "moc_FormCategoriaRetorno.cpp"
