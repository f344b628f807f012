/*
 * Builds the common body of a desk screen that works on one category and the loads listed for it.
 * A derived screen makes the row with dateRow, fills it with addCodeBox and passes it to addList,
 * which places it above the grid. The list stays with the desk, which registers it through
 * setDeskList; showList copies it into the grid. A clicked row writes its code into the code box,
 * while a code read by the dispenser goes to scanned().
 */
#include "validation/ui/CategoryDeskScreen.h"

#include "app/ui/GridColumns.h"
#include "app/ui/QorvForm.h"
#include "data/DataModule.h"
#include "machine/DispenserTcp.h"
#include "validation/ui/AdherenceUi.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qorv {

CategoryDeskScreen::CategoryDeskScreen(const ScreenContext& c, const QString& name, const QString& caption, int tag,
                                       DeliveryScreenServices services)
    : QorvScreen(c, name, caption, tag)
    , m_services(std::move(services))
{
    // The menu's arguments win over the data module. Text that is no number gives category 0, as
    // does having neither source.
    const QString code = c.arguments.value(QStringLiteral("IDCateCode")).toString();
    if (!code.isEmpty()) {
        m_categoryDescription = c.arguments.value(QStringLiteral("IDCateDesc")).toString();
        m_category = code.toInt();
    } else if (c.dataModule && c.dataModule->categoria()) {
        m_categoryDescription = c.dataModule->categoria()->descripcion;
        m_category = c.dataModule->categoria()->id;
    }
    LTitulo = namedWidget<QLabel>(this, "LTitulo", m_categoryDescription);
    markDataField(LTitulo);
    body()->addWidget(LTitulo);
}

QHBoxLayout* CategoryDeskScreen::dateRow(const char* labelName, const QString& caption)
{
    auto* row = new QHBoxLayout;
    row->addWidget(namedWidget<QLabel>(this, labelName, caption));
    LFechaCarga = namedWidget<QComboBox>(this, "LFechaCarga");
    LFechaCarga->setMinimumWidth(120);
    row->addWidget(LFechaCarga);
    return row;
}

void CategoryDeskScreen::addCodeBox(QHBoxLayout* row)
{
    edtRosseta = namedWidget<QLineEdit>(this, "edtRosseta");
    edtRosseta->setMaxLength(200);
    row->addWidget(edtRosseta);
}

void CategoryDeskScreen::addList(QHBoxLayout* row, const QString& caption)
{
    // The stretch closes the row, so a widget the caller wants beside the others must be added
    // before this call.
    row->addStretch(1);
    body()->addLayout(row);
    Label1 = namedWidget<QLabel>(this, "Label1", caption);
    body()->addWidget(Label1);
    DBGrid1 = adhGrid(this, "DBGrid1",
                      {adhTxt("CAPTION_ENT_FECHA", "FECHA"), adhTxt("CAPTION_ENT_RECARGA", "RECARGA"),
                       adhTxt("CAPTION_ENT_PACIENTE", "PACIENTE"), adhTxt("CAPTION_ENT_INICIO", "INICIO"),
                       adhTxt("CAPTION_ENT_FIN", "FIN"), adhTxt("CAPTION_ENT_PREPARADO_POR", "PREPARADO POR"),
                       adhTxt("CAPTION_ENT_VALIDADO_POR", "VALIDADO POR")});
    fitGridColumns(DBGrid1, 2); // the patient's name takes what is left
    body()->addWidget(DBGrid1, 1);
    // rowCode dereferences the list, so the click checks for null first.
    connect(DBGrid1, &QTableWidget::cellClicked, this, [this](int r) {
        if (deskList())
            edtRosseta->setText(rowCode(r));
    });
}

void CategoryDeskScreen::showList()
{
    const MemTable* list = deskList();
    if (!list)
        return;
    // Same order as the column titles in addList; change both together. A field name starting with
    // "Fecha" is formatted as a date.
    static const char* const fields[] = {"FechaRealizado", "RefRecarga", "Nombre",   "FechaInicio",
                                         "FechaFin",       "Preparador", "Validador"};
    DBGrid1->setRowCount(list->rowCount());
    for (int r = 0; r < list->rowCount(); ++r)
        for (int c = 0; c < 7; ++c) {
            const QVariant v = list->value(r, QLatin1String(fields[c]));
            const bool date = QLatin1String(fields[c]).startsWith(QLatin1String("Fecha"));
            DBGrid1->setItem(r, c, adhItem(date ? adhDate(v) : v.toString()));
        }
}

// Pads and joins the two numbers: patient 12 and load 3 give "0012003". Padding never cuts, so
// patient 12345 gives "12345003". The list must not be null.
QString CategoryDeskScreen::rowCode(int r) const
{
    const MemTable& list = *deskList();
    return QString::number(list.value(r, QStringLiteral("IDPaciente")).toInt()).rightJustified(4, u'0')
        + QString::number(list.value(r, QStringLiteral("RefRecarga")).toInt()).rightJustified(3, u'0');
}

void CategoryDeskScreen::showEvent(QShowEvent* e)
{
    QorvScreen::showEvent(e);
    if (context().dispenser) {
        // Show events repeat, so the old connection goes first; otherwise one read would call
        // scanned() twice.
        disconnect(context().dispenser, &TDispenser::barcodeRead, this, nullptr);
        connect(context().dispenser, &TDispenser::barcodeRead, this, [this](const QString& code) { scanned(code); });
    }
    if (e->spontaneous() || m_started)
        return;
    // Set before the call, so a show event arriving while firstShown runs does not start it again.
    m_started = true;
    firstShown();
}

void CategoryDeskScreen::hideEvent(QHideEvent* e)
{
    if (context().dispenser)
        disconnect(context().dispenser, &TDispenser::barcodeRead, this, nullptr);
    QorvScreen::hideEvent(e);
}

} // namespace qorv

#include "moc_CategoryDeskScreen.cpp"
