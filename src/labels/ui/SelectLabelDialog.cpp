/*
 * Lets the user pick what to print from a combo box. The constructor fills it with the label
 * designs, and showEvent replaces them by two listings unless EsModoTodo() holds. The position of
 * an entry therefore has a meaning only together with that mode: index 1 is "Etiqueta Tapa
 * Cuadrada" in one list and the summary label listing in the other.
 */
#include "labels/ui/SelectLabelDialog.h"

#include "base/Language.h"
#include "settings/Settings.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorv::labels {

// The order is part of the contract where a choice is passed on as an index: inserting or moving
// an entry shifts the meaning of those after it.
QStringList selectLabelDesignEntries()
{
    return {QStringLiteral("Etiqueta Tapa Redonda"),
            QStringLiteral("Etiqueta Tapa Cuadrada"),
            QStringLiteral("Etiqueta Cinta Cebra"),
            QStringLiteral("Etiqueta Cinta Apli"),
            QStringLiteral("Etiqueta Dispositivo"),
            QStringLiteral("Etiqueta Prototipo"),
            QStringLiteral("Etiqueta Prototipo Pequeño"),
            QStringLiteral("Etiqueta Prototipo Los dos Iguales"),
            QStringLiteral("Etiqueta Prototipo Los Dos Iguales Dosarion-m.003"),
            QStringLiteral("Etiqueta Imprimible A4")};
}

TDlgSelectEtiqueta::TDlgSelectEtiqueta(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgSelectEtiqueta"));
    setWindowTitle(QStringLiteral("SELECCIONAR LISTADO A IMPRIMIR :"));
    Label1 = namedWidget<QLabel>(this, "Label1", QStringLiteral("SELECCIONAR LISTADO A IMPRIMIR :"));
    ComboBox1 = namedWidget<QComboBox>(this, "ComboBox1");
    markDataField(ComboBox1);
    ComboBox1->addItems(selectLabelDesignEntries());
    ComboBox1->setMinimumWidth(420);
    btnImprimir = formButton("btnImprimir", QStringLiteral("IMPRIMIR"));
    btnCancelar = formButton("btnCancelar", QStringLiteral("CANCELAR"));
    connect(btnImprimir, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    auto* fields = new QVBoxLayout;
    fields->addWidget(Label1);
    fields->addWidget(ComboBox1);
    layOutForm(fields, {btnImprimir, btnCancelar});
    formCreated();
}

void TDlgSelectEtiqueta::showEvent(QShowEvent* event)
{
    TQorvDlgForm::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Going on would put the user's choice back to the first entry.
    if (event->spontaneous())
        return;
    if (!EsModoTodo()) {
        // Cleared first, so showing the dialog again does not add the two entries twice.
        ComboBox1->clear();
        ComboBox1->addItem(Lng(QStringLiteral("CAPTION_LISTADO_RESUMEN_DETALLADO"),
                               QStringLiteral("LISTADO RESUMEN DETALLADO DEL BLISTER")));
        ComboBox1->addItem(
            Lng(QStringLiteral("CAPTION_LISTADO_ETIQUETA_RESUMEN"), QStringLiteral("LISTADO ETIQUETA RESUMEN")));
        ComboBox1->setCurrentIndex(0);
    } else {
        ComboBox1->setCurrentIndex(0); // the edit shows the first entry
    }
}

} // namespace qorv::labels

#include "moc_SelectLabelDialog.cpp"
