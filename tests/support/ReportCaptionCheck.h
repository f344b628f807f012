#pragma once
// A report form's fixed captions are translatable form texts: in
// translation mode each is harvested into the language file under its key,
// and a pharmacy working in another language gets them in its own.
#include "base/Language.h"
#include "labels/Page.h"

#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace qorv::test {

struct ReportCaptionCase {
    const char* item; // the printed item on the first page
    const char* key; // its language file key
    const char* spanish; // as the form is designed
    const char* english; // as a translation gives it
};

inline void expectReportCaptionsTranslate(const std::function<labels::Document()>& print,
                                          const std::vector<ReportCaptionCase>& cases)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CreateLenguaje(dir.filePath(QStringLiteral("Qorv.lng")));
    const auto firstPage = [&print] {
        QMap<QString, QString> byName;
        const labels::Document d = print();
        if (!d.pages.empty())
            for (const labels::Item& it : d.pages.front().items)
                byName.insert(it.name, it.text);
        return byName;
    };
    Lenguaje()->setFormStringsCapture(true);
    const auto spanish = firstPage();
    Lenguaje()->setFormStringsCapture(false);
    QStringList entries;
    for (const ReportCaptionCase& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(spanish.value(QLatin1String(c.item)), QString::fromUtf8(c.spanish));
        EXPECT_EQ(languageColumn(Lenguaje()->Str(QLatin1String(c.key)), 0), QString::fromUtf8(c.spanish))
            << "harvested";
        entries << QLatin1String(c.key) + u'=' + QString::fromUtf8(c.spanish) + QStringLiteral("|||")
                + QString::fromUtf8(c.english) + QStringLiteral("||||||");
    }
    Lenguaje()->setEntries(entries);
    setIdioma(3);
    const auto english = firstPage();
    setIdioma(0);
    for (const ReportCaptionCase& c : cases)
        EXPECT_EQ(english.value(QLatin1String(c.item)), QString::fromUtf8(c.english)) << c.key;
    CreateLenguaje(dir.filePath(QStringLiteral("none.lng")));
}

} // namespace qorv::test
