#include "app/ui/FormCaptions.h"

#include "app/ui/QorvForm.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTableWidget>

namespace qorv {

QLabel* rowCaption(QWidget* parent, const QWidget* field, const QString& caption)
{
    const QByteArray name = "L_" + field->objectName().toLatin1();
    return namedWidget<QLabel>(parent, name.constData(), caption);
}

namespace {

constexpr const char* kFollowerName = "qorvColumnTitles";

// Sets the grid's titles from its labels whenever the grid is shown.
class TitleFollower : public QObject {
public:
    TitleFollower(QWidget* grid, QWidget* holder, std::function<void(const QStringList&)> apply)
        : QObject(grid)
        , holder(holder)
        , m_grid(grid)
        , m_apply(std::move(apply))
    {
        setObjectName(QLatin1String(kFollowerName));
        grid->installEventFilter(this);
        m_apply(columnTitleTexts(grid));
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_grid && event->type() == QEvent::Show)
            m_apply(columnTitleTexts(m_grid));
        return false;
    }

    QPointer<QWidget> holder;

private:
    QWidget* m_grid;
    std::function<void(const QStringList&)> m_apply;
};

} // namespace

void columnTitleCaptions(QWidget* grid, const QStringList& titles, std::function<void(const QStringList&)> apply)
{
    auto* holder = new QWidget(grid->parentWidget());
    holder->setObjectName(grid->objectName() + QStringLiteral("_Titles"));
    holder->setVisible(false);
    const QByteArray name = grid->objectName().toLatin1();
    for (int i = 0; i < titles.size(); ++i) {
        const QByteArray label = name + "_C" + QByteArray::number(i + 1);
        namedWidget<QLabel>(holder, label.constData(), titles.at(i));
    }
    if (!apply) {
        auto* table = qobject_cast<QTableWidget*>(grid);
        apply = [table](const QStringList& t) {
            if (table)
                table->setHorizontalHeaderLabels(t);
        };
    }
    new TitleFollower(grid, holder, std::move(apply));
}

QStringList columnTitleTexts(const QWidget* grid)
{
    QStringList out;
    const auto* follower = grid ? dynamic_cast<const TitleFollower*>(
                                      grid->findChild<QObject*>(QLatin1String(kFollowerName), Qt::FindDirectChildrenOnly))
                                : nullptr;
    if (!follower || !follower->holder)
        return out;
    for (const QLabel* l : follower->holder->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        out << l->text();
    return out;
}

} // namespace qorv
