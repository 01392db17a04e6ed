#pragma once

#include "response_plan.h"

#include <QByteArray>

#include <functional>

namespace webstandin {

// A resolved answer: the plan and how many content bytes it sends (-1: endless).
struct Answer {
    ResponsePlan plan;
    qint64 contentSize = 0;
};

// What the host decided for one request once its head arrived: how to read the body and
// how to answer.
struct Handling {
    bool journaled = true; // admin requests are not
    UploadPlan reading;    // pace and stall of the body; `status` is not used here
    bool answerFirst = false;
    bool keepBody = false; // the answer needs the body's bytes, up to kMaxKeptBody
    std::function<Answer(const QByteArray& body, qint64 bodyBytes)> answer;

    static constexpr qint64 kMaxKeptBody = qint64(1024) * 1024;
};

} // namespace webstandin
