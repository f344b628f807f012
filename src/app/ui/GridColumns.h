#pragma once
// How every grid shares its width among its columns, and what a cut text
// shows: the short columns (codes, dates, states, counts) take the width of
// what they show, their title included; the name column takes what is left.
// When that leaves the name short, it keeps what it shows up to half the
// grid and the widest other columns give up what they hold beyond their
// title, a short column (no wider than a day and its time) never; a grid
// keeps room for all its titles. A cell or a title cut anyway shows whole
// on hover.
class QTableView;

namespace qorv {

// Sizes `grid`'s columns by that rule now and whenever the grid's width or
// rows change. `nameColumn` is the column (of the grid's model) that takes
// what is left; -1 picks the column whose contents are widest. With
// `wholeName` the name keeps all it shows, past half the grid, as long as
// the other columns keep their titles and short contents (a medication's
// name beside its description). Safe to call again (the last call's
// column and choice hold).
void fitGridColumns(QTableView* grid, int nameColumn = -1, bool wholeName = false);

// A text of `grid` longer than its column (fitted by fitGridColumns) goes
// on over the lines its row then takes: the rows are made as tall as their
// wrapped texts whenever the columns are fitted.
void wrapGridTexts(QTableView* grid);

// Column `column` of a grid whose texts wrap keeps its texts on one line
// (a care home or a doctor beside a name), cut as any other, whole on
// hover: its rows are as tall as the other columns make them.
void keepColumnOnOneLine(QTableView* grid, int column);

// The width `grid` needs to show every title and every text of its shown
// columns whole on one line, its frame and vertical scroll bar counted.
int gridWidthShowingEveryText(const QTableView* grid);

// Column `column` of `grid` (fitted by fitGridColumns) never narrower than
// `width`, as its title never is: what sits over it (a filter box) reads
// whole too. The grid refits at once.
void keepColumnAtLeast(QTableView* grid, int column, int width);

// Column `column` of `grid` (fitted, its texts wrapped) keeps room for the
// longest day of the weekly rules it shows now ("2,5-0-0-0 JUE;"): a rule
// reads a day a line, never a word a line, and the name beside it keeps
// the width that keeps its row low. Call again when the rows change.
void keepRuleDaysWhole(QTableView* grid, int column);

// A cell or a column title that its column cuts shows whole as the hover
// hint; a hint of the model's own wins. fitGridColumns does this too.
void showCutTextsOnHover(QTableView* grid);

} // namespace qorv
