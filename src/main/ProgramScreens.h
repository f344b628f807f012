#pragma once
// Every subsystem's screens in one table of screen openers, as the program
// runs them. This is the one place that calls each register…Screens
// function: a subsystem with screens adds its call in ProgramScreens.cpp
// and its ui library to src/main/CMakeLists.txt. The program builds one of
// these in main(); the test of the table builds the same.
#include "app/ui/ScreenOpeners.h"
#include "care/ui/SignatureDialogs.h"
#include "interfaces/orders/ConsoleOrderConverter.h"
#include "settings/UpdateCheck.h"

namespace qorv {

class ProgramScreens {
public:
    ProgramScreens();
    ProgramScreens(const ProgramScreens&) = delete;
    ProgramScreens& operator=(const ProgramScreens&) = delete;

    ScreenOpeners& screens() { return m_screens; }
    // What the start-up's medication file check needs of the catalogue.
    BarcodeFileHooks barcodeFileHooks() const;
    // The one signature capture every screen that asks for a signature is
    // handed.
    SignatureRequest* signatures() { return &m_signatures; }

private:
    // The load-file console reaches the order converters through this one;
    // it lives as long as the table.
    ConsoleOrderConverter m_orderConverter;
    SignatureCapture m_signatures;
    ScreenOpeners m_screens;
};

} // namespace qorv
