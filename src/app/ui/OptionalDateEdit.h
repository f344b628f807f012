#pragma once
// A date picker that may hold no date: it then shows nothing, and its
// calendar opens on today. A date picked or stepped to is shown in the
// Spanish short form, dd/mm/yyyy.
#include <QDateEdit>

namespace qorv {

class OptionalDateEdit : public QDateEdit {
public:
    explicit OptionalDateEdit(QWidget* parent = nullptr);

    // Shows `date`; an invalid date shows nothing. No signal is sent.
    void setShownDate(const QDate& date);
    // The date shown; invalid while nothing is.
    QDate shownDate() const;
    bool hasDate() const;

    void stepBy(int steps) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace qorv
