#pragma once
// A page that scrolls holds lists and number boxes that would otherwise
// take the wheel as the pointer passes over them and change a setting the
// pharmacist never looked at. Guarded, they take the wheel only once they
// have the focus (a click or Tab); otherwise the wheel scrolls the page.
class QWidget;

namespace qorv {

// Guards every list (combo box) and number or date box inside `page` now.
void WheelOnlyWithFocus(QWidget* page);

} // namespace qorv
