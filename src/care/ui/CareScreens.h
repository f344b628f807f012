#pragma once
// Registers the pharmaceutical-care screens in the table of screen openers.
#include <QWidget>

#include <functional>
#include <memory>

namespace qorv {

class ScreenOpeners;
namespace labels {
class LabelOutput;
}

struct CareScreenServices {
    // Where printed lists go (the printer's preview); null: a PDF file that
    // is then opened.
    std::function<std::unique_ptr<labels::LabelOutput>(QWidget* parent)> output;
};

void registerCareScreens(ScreenOpeners& screens, CareScreenServices services = {});

} // namespace qorv
