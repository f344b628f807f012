#pragma once
// The patient's take times as the pharmacist reads them: one row a take
// with its time (HH:MM), its kind (DESAYUNO, COMIDA, CENA, NOCHE, LIBRE) and
// the patient's own name for it, and "AÑADIR" and "BORRAR". The stored text
// ("0800|0|;1200|1|;...") is what text() gives and setText() takes; it never
// shows. A stored text the take reader cannot read is kept as it is until
// the takes are edited.
#include "machine/TomasPaciente.h"

#include <QWidget>

#include <functional>

class QPushButton;
class QTableWidget;

namespace qorv {

class TakeTimesGrid : public QWidget {
    Q_OBJECT
public:
    explicit TakeTimesGrid(QWidget* parent = nullptr);

    // The stored form of the takes shown.
    QString text() const;
    void setText(const QString& horasDosis);
    const TTomasPaciente& takes() const { return m_tomas; }

    // A take at the first whole hour of the day that has none, of the free
    // kind; false when the blister has no room for another take.
    bool addTake();
    // Removes the take of the current row, when `mayDelete` allows it.
    bool deleteCurrent();
    // Sets one take from what the row's cells hold; a take the table refuses
    // (a time that is not HH:MM, a kind not in the list, a name with ";" or
    // ":") puts the row back as it was and is told to `refused`. False when
    // nothing changed.
    bool editRow(int row, const QString& time, int kind, const QString& caption);

    // Asked before a take is deleted (the user's right, the question);
    // unset: deleted.
    std::function<bool()> mayDelete;
    // Told why an edit was refused.
    std::function<void(const QString& message)> refused;

    QTableWidget* grid;
    QPushButton* btnAnadir;
    QPushButton* btnBorrar;

Q_SIGNALS:
    void takesChanged();

private:
    void refill();
    TTomasPaciente m_tomas{0, QString()};
    QString m_unread; // a stored text that could not be read, kept until edited
    bool m_filling = false;
};

} // namespace qorv
