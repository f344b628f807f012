/*
 * Builds the grids, charts, icons and messages that the adherence screens have in common. A
 * patient's loads arrive newest first: showLoads writes them to the grid in that order and hands a
 * reversed copy to the chart, so time runs from left to right. The grid's first column also
 * carries the blister's id, which the double click handler reads back to open the blister view.
 * The same chart code serves the screen and, through an off-screen scene, a plain image.
 */
#include "validation/ui/AdherenceUi.h"

#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/QorvForm.h"
#include "app/ui/QorvScreen.h"
#include "base/Language.h"
#include "base/SharedChecks.h"
#include "data/AccessRights.h"
#include "data/DataModule.h"
#include "labels/LabelSettings.h"
#include "validation/ui/DlgEntregaBlister.h"
#include "validation/ui/FDlgAdherenciaBlister.h"

#include <algorithm>

#include <QApplication>
#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPainter>
#include <QStyle>
#include <QTableWidget>
#include <QValueAxis>

namespace qorv {

QString adhTxt(const char* key, const char* text)
{
    return Lng(QLatin1String(key), QString::fromUtf8(text));
}

// The label is found through its buddy, so a box whose label has no buddy set, or a null box, gets
// the general text alone. A caption "DIAS :" adds ": DIAS", its colon and the space before it
// removed.
QString datoIncorrecto(const QWidget* form, const QLineEdit* box)
{
    QString text = adhTxt("ERR_DATO_FORMATO", "EL DATO A INTRODUCIR ES INCORRECTO");
    for (const QLabel* l : form->findChildren<QLabel*>()) {
        if (box && l->buddy() == box) {
            QString caption = l->text().simplified();
            if (caption.endsWith(u':'))
                caption.chop(1);
            text += QStringLiteral(": ") + caption.trimmed();
        }
    }
    return text;
}

// A QDate is taken as it is and another type goes through dbToDate; an invalid result becomes an
// empty text.
QString adhDate(const QVariant& v)
{
    const QDate d = v.typeId() == QMetaType::QDate ? v.toDate() : dbToDate(v);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QTableWidget* adhGrid(QWidget* parent, const char* name, const QStringList& titles)
{
    auto* g = namedWidget<QTableWidget>(parent, name, 0, int(titles.size()));
    g->setHorizontalHeaderLabels(titles);
    // Dates, states and counts as wide as they read; the widest (the
    // patient's or the medication's name) takes what is left.
    fitGridColumns(g);
    g->verticalHeader()->hide();
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return g;
}

QTableWidgetItem* adhItem(const QVariant& v, const QColor& colour)
{
    auto* it = new QTableWidgetItem;
    // The variant is stored as it comes, so a number stays a number in the model instead of
    // turning into text.
    it->setData(Qt::DisplayRole, v);
    // The default argument is an invalid colour, which leaves the grid's own text colour in place.
    if (colour.isValid())
        it->setForeground(colour);
    return it;
}

QIcon complianceIcon(bool ok)
{
    return QApplication::style()->standardIcon(ok ? QStyle::SP_DialogApplyButton : QStyle::SP_DialogCancelButton);
}

QIcon trendIcon(int code)
{
    switch (code) {
    case 2:
        return QApplication::style()->standardIcon(QStyle::SP_ArrowDown);
    case 3:
        return QApplication::style()->standardIcon(QStyle::SP_ArrowUp);
    default:
        return QApplication::style()->standardIcon(QStyle::SP_ArrowRight);
    }
}

// Can be called again on the same chart, as the old series and axes are taken out first. `values`
// decides the number of points; a shorter `control` list counts as 0 for the rest.
void fillChart(QChart* chart, const QStringList& labels, const QList<double>& values, const QList<double>& control)
{
    chart->removeAllSeries();
    for (QAbstractAxis* a : chart->axes())
        chart->removeAxis(a);
    chart->legend()->hide();
    auto* upper = new QLineSeries;
    auto* line = new QLineSeries;
    for (int i = 0; i < values.size(); ++i) {
        upper->append(i, values.at(i));
        line->append(i, control.value(i));
    }
    // With no lower series given, the area reaches down to zero.
    auto* area = new QAreaSeries(upper);
    area->setColor(QColor(0xB9, 0xC8, 0xC7));
    area->setBorderColor(Qt::gray);
    QPen red(Qt::red);
    red.setWidth(2);
    line->setPen(red);
    // One blister is one point: an area or a line needs two, so the points
    // themselves are drawn.
    const bool unPunto = values.size() == 1;
    area->setPointsVisible(unPunto);
    line->setPointsVisible(unPunto);
    chart->addSeries(area);
    chart->addSeries(line);
    auto* y = new QValueAxis;
    // Fixed from 0 to 110, so charts compare at the same height and a load at 100 % does not touch
    // the top edge.
    y->setRange(0, 110);
    // Labels stand at 0, 1, 2 and so on, the x values of the points. Five labels give a range from
    // -0.5 to 4.5; one label or none gives -0.5 to 0.5, so the range is never empty.
    auto* x = new QCategoryAxis;
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (int i = 0; i < labels.size(); ++i)
        x->append(labels.at(i), i);
    // Half a step of room before the first point and after the last: a
    // date written on a point at the edge would be cut in half.
    x->setRange(-0.5, std::max<qsizetype>(1, labels.size()) - 0.5);
    // The axes must belong to the chart before a series can be attached to them, and without
    // attaching, the series would not follow the ranges set above.
    chart->addAxis(y, Qt::AlignLeft);
    chart->addAxis(x, Qt::AlignBottom);
    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
}

// Takes the rows in drawing order, left to right, and does not sort them. The three lists grow
// together, so a label, its percentage and its control value share an index.
void fillChartFromRows(QChart* chart, const std::vector<LoadComplianceRow>& oldestFirst)
{
    QStringList labels;
    QList<double> values, control;
    for (const LoadComplianceRow& r : oldestFirst) {
        labels << r.finicio.toString(QStringLiteral("dd/MM/yy"));
        values << r.porCumpli;
        control << r.lineaControl;
    }
    fillChart(chart, labels, values, control);
}

void fillLoadsGrid(QTableWidget* g, const std::vector<LoadComplianceRow>& rows)
{
    g->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const LoadComplianceRow& l = rows[size_t(r)];
        auto* first = adhItem(l.refRecarga);
        // What is seen is the load's reference; the id for opening the blister view travels hidden
        // in the user role. openBlisterOnDoubleClick depends on this column and role.
        first->setData(Qt::UserRole, l.idBlister);
        g->setItem(r, 0, first);
        g->setItem(r, 1, adhItem(l.finicio.toString(QStringLiteral("dd/MM/yyyy"))));
        g->setItem(r, 2, adhItem(l.ffin.toString(QStringLiteral("dd/MM/yyyy"))));
        g->setItem(r, 3, adhItem(l.porCumpli, l.colorCumpliReal ? kAdhGreen : kAdhRed));
        auto* icon = adhItem(QString());
        icon->setIcon(complianceIcon(l.colorCumpliReal == 1));
        g->setItem(r, 4, icon);
    }
}

// The view takes ownership of the new chart, so deleting the view is enough.
QChartView* adhChartView(QWidget* parent, const char* name)
{
    auto* v = new QChartView(new QChart, parent);
    v->setObjectName(QLatin1String(name));
    v->setRenderHint(QPainter::Antialiasing);
    v->setMinimumHeight(200);
    return v;
}

// A given code wins over the current patient; one that is not a number yields 0. With no code and
// no current patient, the id in the screen's context is the last resort.
int adherencePatientId(const QorvScreen& screen, const QString& idPaciCode)
{
    if (!idPaciCode.isEmpty())
        return idPaciCode.toInt();
    TDM* dm = screen.context().dataModule;
    return dm && dm->Paciente() ? dm->Paciente()->id : screen.context().patientId;
}

void printComplianceReport(const DeliveryScreenServices& services, QWidget* parent,
                           const std::vector<CompliancePatient>& patients)
{
    if (patients.empty()) {
        // IMPRIMIR pressed with no figures to print says so rather than
        // leaving the pharmacist waiting for a sheet.
        MensajeAviso(Lng("MSG_CUMPLIMIENTO_NADA_QUE_IMPRIMIR",
                         "NO HAY CARGAS RETORNADAS CON LAS QUE CALCULAR EL CUMPLIMIENTO: NO HAY NADA QUE IMPRIMIR"));
        return;
    }
    const labels::Document doc = PrintQRCumplimiento(patients, labels::LabelSettings::fromPreferences());
    printDocument(services, parent, doc, true);
}

// Shows the refusal itself, so a caller has just to stop when this returns false.
bool complianceAllowed(TDM& dm)
{
    if (Puede(dm, Derecho::AccionPaciente))
        return true;
    MensajeAviso(TextoNoAutorizado(Derecho::AccionPaciente));
    return false;
}

void showLoads(QTableWidget* grid, QChartView* chart, const std::vector<LoadComplianceRow>& newestFirst)
{
    fillLoadsGrid(grid, newestFirst);
    // The reverse iterators build a copy in the opposite order; the caller's rows stay as they
    // are.
    fillChartFromRows(chart->chart(), std::vector<LoadComplianceRow>(newestFirst.rbegin(), newestFirst.rend()));
    chart->show();
}

void openBlisterOnDoubleClick(QTableWidget* grid, QorvScreen* screen)
{
    // The screen is the connection's context object, so the connection ends when the screen is
    // destroyed and the handler cannot run with a dead pointer. A row without an item in its first
    // column is passed over.
    QObject::connect(grid, &QTableWidget::cellDoubleClicked, screen, [grid, screen](int r) {
        if (auto* it = grid->item(r, 0); it && screen->context().dataModule)
            VerAdherenciaBlister(*screen->context().dataModule, it->data(Qt::UserRole).toInt(),
                                 screen->context().dispenser, screen);
    });
}

// `grid` and `chart` are outputs, overwritten with the new widgets. Both are children of the
// screen, and the row shares its width two parts to three. The caller must put the returned layout
// into its own.
QHBoxLayout* loadsRow(QorvScreen* screen, const QString& endCaption, QTableWidget*& grid, QChartView*& chart)
{
    auto* row = new QHBoxLayout;
    grid = adhGrid(
        screen, "DBGrid2",
        {QStringLiteral("ID BLISTER"), QStringLiteral("F. INICIO"), endCaption, QStringLiteral("% TOMAS"), QString()});
    row->addWidget(grid, 2);
    chart = adhChartView(screen, "DBChart1");
    row->addWidget(chart, 3);
    openBlisterOnDoubleClick(grid, screen);
    return row;
}

QImage ComplianceChartImage(const std::vector<LoadComplianceRow>& oldestFirst, const QSize& size)
{
    QGraphicsScene scene;
    auto* chart = new QChart;
    // No view gives this chart a size, so it is set by hand before drawing.
    chart->resize(size);
    fillChartFromRows(chart, oldestFirst);
    // The scene takes ownership of the chart and deletes it on return.
    scene.addItem(chart);
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is filled before painting.
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Source and target rectangles are equal, so the chart is drawn one to one.
    scene.render(&p, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
    // Painting must be finished before the image is handed out.
    p.end();
    return image;
}

} // namespace qorv
