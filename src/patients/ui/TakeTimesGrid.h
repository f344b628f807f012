#pragma once
// The patient's take times as the pharmacist reads them: one row a take
// with its time (HH:MM), its kind (DESAYUNO, COMIDA, CENA, NOCHE, LIBRE) and
// the patient's own name for it, and "AÑADIR" and "BORRAR". The stored text
// ("0800|0|;1200|1|;...") is what text() gives and setText() takes; it never
// shows. A stored text the take reader cannot read is kept as it is until
// the takes are edited.
#include "machine/TomasPaciente.h"

#include <QWidget>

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
    // Removes the take of the current row.
    bool deleteCurrent();
    // Sets one take from what the row's cells hold; a time that is not HH:MM
    // puts the row back as it was. False when nothing changed.
    bool editRow(int row, const QString& time, int kind, const QString& caption);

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
