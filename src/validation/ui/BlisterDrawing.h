#pragma once
// The drawing of one weekly blister that every screen of a filled load
// shares: the validation dialogs, the return screens, the delivery and
// modification dialogs and the hand-filling guides. It only draws and
// reports where the user pointed; what a cell holds, which cell is chosen
// and what a click does belong to the screen that uses it.
//
// Cells are numbered as everywhere in the program: cell n (1 to 28) is day
// (n-1)/4 from Monday and take (n-1)%4 (breakfast, lunch, dinner, night);
// cell 0 is the extra take, drawn in the centre of the round blister.
//
// Views:
//  - Round: the round blister, 28 circles on a ring around the centre. Seen
//    from the front cell 1 lies at the bottom just left of the centre and
//    the numbers run clockwise (7 at the left, 14 at the top, 21 at the
//    right); the back is its mirror image.
//  - Square: the square blister as a grid of 7 days by 4 takes, with the
//    day names on coloured bands and the take names as titles. With days in
//    rows (the calendar of the validation screens) Monday is the top row;
//    with days in columns (the filling guides' card) Monday is the left
//    column. The back mirrors the grid left to right.
// Both take the 21-cell form (breakfast, lunch and dinner only): on the
// ring the 21 cells are spread evenly and the night cells are hidden, on
// the grid the night row or column is left out.
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>

namespace qorv {

class BlisterDrawing : public QWidget {
    Q_OBJECT
public:
    enum class View { Round, Square };
    enum class Side { Front, Back };
    enum class Form { Cells28, Cells21 };
    enum class SquareLayout { DaysInRows, DaysInColumns };

    static constexpr int kCentre = 0;
    static constexpr int kCells = 28;

    // The frame colour of the cells ($009A684E), the front day bands
    // ($00E1AF04) and the fill of a marked cell.
    static QColor outlineColour();
    static QColor dayBandColour();
    static QColor markedColour();

    // How one cell looks. A hidden cell is neither drawn nor clicked; a
    // cell whose mark is not shown has no small mark circle.
    struct CellLook {
        QString text;
        QColor fill = QColor(Qt::white);
        QColor outline = outlineColour();
        int outlineWidth = 1;
        bool visible = true;
        bool markShown = true;
        bool marked = false;
        QColor textColour = QColor(Qt::black);
        QString hint; // tool tip over the cell
        // The part tablets among the cell's pieces ("½", ...), drawn as a
        // badge on the cell; empty for whole tablets only.
        QString parts;
    };

    explicit BlisterDrawing(QWidget* parent = nullptr);

    void setView(View view);
    View view() const { return m_view; }
    void setSide(Side side);
    Side side() const { return m_side; }
    void setForm(Form form);
    Form form() const { return m_form; }
    void setSquareLayout(SquareLayout layout);
    SquareLayout squareLayout() const { return m_layout; }

    // Every cell back to its plain look: empty text, white fill, the frame
    // colour, no mark filled, visible (the night cells of the 21-cell form
    // stay hidden; the centre keeps its own visibility).
    void clearCells();

    CellLook cell(int n) const;
    void setCell(int n, const CellLook& look);
    void setCellText(int n, const QString& text);
    void setCellParts(int n, const QString& parts);
    void setCellFill(int n, const QColor& fill);
    void setCellOutline(int n, const QColor& colour, int width = 1);
    void setCellMarked(int n, bool marked);
    void setCellMarkShown(int n, bool shown);
    void setCellVisible(int n, bool visible);
    // The 28 cells from a 28-cell list ("1;0;2;...;"): each value becomes
    // the cell's text, "0" and empty values leave the cell empty.
    void setCellTexts(const QString& list28);
    // Every mark of cells 0 to 28 unfilled.
    void clearMarks();

    // The centre (extra take) is drawn only on the round view and only
    // while shown; it starts hidden.
    void setCentreShown(bool shown);
    bool centreShown() const { return m_centreShown; }

    // Captions: the day names (7, Monday first) and take names (4), by
    // default the program's translated names; a single-take load shows
    // dates instead of day names, a patient may have own take names.
    void setDayNames(const QStringList& names);
    QStringList dayNames() const { return m_dayNames; }
    void setTakeNames(const QStringList& names);
    QStringList takeNames() const { return m_takeNames; }
    static QStringList defaultDayNames();
    static QStringList defaultTakeNames();

    // A picture drawn behind the round blister instead of the drawn disc
    // (the reminder-device blister, a language's own picture); null for the
    // drawn one.
    void setPicture(const QImage& picture);

    // Where a cell lies in widget coordinates (an empty rectangle for a
    // cell this view does not have or does not show), and the cell under a
    // point (-1 for none).
    QRectF cellRect(int n) const;
    int cellAt(const QPointF& pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A mouse button went down on a visible cell.
    void cellClicked(int cell);
    void cellDoubleClicked(int cell);
    // The mouse moved onto a visible cell (reported once per cell entered).
    void cellHovered(int cell);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    QSizeF designSize() const;
    // Cell geometry in design coordinates, before scaling to the widget.
    QRectF designCellRect(int n) const;
    QRectF designMarkRect(int n) const;
    QPointF toDesign(const QPointF& widgetPos) const;
    double scale() const;
    QPointF offset() const;
    bool cellDrawn(int n) const;
    bool isNight(int n) const { return n >= 1 && n % 4 == 0; }
    void paintRound(QPainter& p);
    void paintSquare(QPainter& p);
    void paintCell(QPainter& p, int n, bool round);
    void paintParts(QPainter& p, int n);
    // Grid position of a cell on the square view: row, column.
    QPoint gridPos(int n) const;
    int takesShown() const { return m_form == Form::Cells21 ? 3 : 4; }

    View m_view = View::Round;
    Side m_side = Side::Front;
    Form m_form = Form::Cells28;
    SquareLayout m_layout = SquareLayout::DaysInRows;
    std::array<CellLook, kCells + 1> m_cells;
    bool m_centreShown = false;
    QStringList m_dayNames;
    QStringList m_takeNames;
    QImage m_picture;
    int m_hovered = -1;
};

} // namespace qorv
