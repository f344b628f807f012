#pragma once
// The console's tables as grid models: the file list, the loads of the
// current file and the lines of the load shown. They read the console's
// rows and reset when the console says a table changed. A loaded load or
// line reads green, an incorrect one or one with a stock problem red, an
// incorrect file red; column titles come from the view.
#include <QAbstractTableModel>
#include <QPointer>

namespace qorv {

class LoadFileConsole;

// The colours of the console's grids.
QColor consoleLoadedColour();
QColor consoleErrorColour();

class ConsoleFilesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ConsoleFilesModel(LoadFileConsole* console, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

private:
    QPointer<LoadFileConsole> m_console;
    QStringList m_titles{QStringLiteral("FICHEROS PENDIENTES DE CARGA")};
};

// NumCarga, RefPaciente, Nombre, Fcarga (country "3": SI_FECINI), Selected.
class ConsoleLoadsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ConsoleLoadsModel(LoadFileConsole* console, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

private:
    // Each load shown, by its number and patient reference.
    QStringList shownLoads() const;
    void loadsChanged();
    QPointer<LoadFileConsole> m_console;
    QStringList m_shown;
    QStringList m_titles{QStringLiteral("NUM CARGA"), QStringLiteral("REF.PACIENTE"), QStringLiteral("NOMBRE PACIENTE"),
                         QStringLiteral("FECHA CARGA"), QString()};
};

// IdMedicamento, Pastillas, ProductName, Descripcion.
class ConsoleLinesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ConsoleLinesModel(LoadFileConsole* console, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

private:
    QPointer<LoadFileConsole> m_console;
    QStringList m_titles{QStringLiteral("CN MEDICAMENTO"), QStringLiteral("PASTILLAS"), QStringLiteral("MEDICAMENTO"),
                         QStringLiteral("DESCRIPCION")};
};

} // namespace qorv
