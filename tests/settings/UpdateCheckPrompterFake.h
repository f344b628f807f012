#pragma once
// A prompter that records what the update routines it is handed to would
// show and answers questions as the test says.
#include "settings/UpdateCheck.h"

#include <QStringList>

#include <functional>

namespace qorv::test {

class RecordingPrompter : public UpdatePrompter {
public:
    void message(const QString& text) override { messages << text; }
    void error(const QString& text) override
    {
        errors << text;
        if (onError)
            onError();
    }
    bool confirm(const QString& text) override
    {
        questions << text;
        return answer;
    }
    void notice(const QString& text) override { notices << text; }
    bool pause(int ms) override
    {
        pauses += ms;
        ++pauseCount;
        return !(cancelAfterPauses >= 0 && pauseCount > cancelAfterPauses);
    }

    bool answer = true;
    int cancelAfterPauses = -1; // -1: never cancel
    std::function<void()> onError; // what the user does while an error shows
    int pauses = 0;
    int pauseCount = 0;
    QStringList messages, errors, questions, notices;
};

} // namespace qorv::test
