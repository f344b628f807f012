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

// A cell or a column title that its column cuts shows whole as the hover
// hint; a hint of the model's own wins. fitGridColumns does this too.
void showCutTextsOnHover(QTableView* grid);

} // namespace qorv
