#pragma once
// Small routines the category screens share: their texts, named widgets and
// buttons, the current category, their header and the way back to the
// category start screen. Private to the category screens.
#include "app/ui/FormStrings.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "base/Language.h"
#include "data/DataModule.h"
#include "data/Records.h"
#include "settings/Preferences.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <type_traits>

namespace qorv {

namespace {

inline QString catUiText(const char* key, const char* def)
{
    return Lng(QString::fromLatin1(key), QString::fromUtf8(def));
}

template <class W>
W* catNamed(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    // A label made without a caption shows what the screen puts in it (a
    // name, a state): kept out of the language file. Its captions, where
    // it has one, come translated from the message keys.
    if constexpr (std::is_base_of_v<QLabel, W>)
        markDataField(w);
    return w;
}

inline QPushButton* catButton(QWidget* parent, const char* name, const QString& text)
{
    auto* b = catNamed<QPushButton>(parent, name);
    b->setText(text);
    return b;
}

inline QString catCurrentCategoryText(TDM* dm, int* id)
{
    const TCategoria* c = dm ? dm->categoria() : nullptr;
    if (id)
        *id = c ? c->id : 0;
    return c ? c->descripcion : QString();
}

// The header of the category screens: the user and profile, the
// pharmacy's holder and name, upper-cased.
inline void catHeader(QWidget* screen, QVBoxLayout* body, TDM* dm)
{
    auto* row = new QHBoxLayout;
    const TUsuario* u = dm ? dm->Usuario() : nullptr;
    const std::pair<const char*, QString> labels[] = {
        {"LabelUsuario", u ? u->Usuario.toUpper() : QString()},
        {"LabelPerfil", u ? u->Perfil.toUpper() : QString()},
        {"LabelOficina", Preferences ? Preferences->ofTitular.toUpper() : QString()},
        {"LabelFarmacia", Preferences ? Preferences->ofNombre.toUpper() : QString()}};
    for (const auto& [name, text] : labels) {
        auto* l = catNamed<QLabel>(screen, name);
        l->setText(text);
        row->addWidget(l);
        if (QByteArray(name) == "LabelPerfil")
            row->addStretch(1);
    }
    body->addLayout(row);
}

inline void catOpenStart(const ScreenContext& context)
{
    if (context.screens && context.screens->contains(screenname::Category))
        context.screens->open(screenname::Category, context.screens->context());
}

} // namespace

} // namespace qorv
