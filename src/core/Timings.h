#pragma once

#include <chrono>

// Every duration the screens wait for, with the product values. Tests shorten them in-process;
// nothing outside the process can change them.
struct Timings
{
    using ms = std::chrono::milliseconds;

    ms splashAnimation{2000};
    ms splashWait{2000};
    ms noticeBar{4000};
    ms floatingNotice{2000};
    ms connectionMonitor{3000};
    ms focusKeeper{5000};
    ms refresh{15000};
    ms receiptLogo{4000};
    // A direct receipt printer: how long to wait for its connection, and for it to take more
    // bytes once it has stopped taking them.
    ms printerConnect{3000};
    ms printerStall{5000};
    // The day's orders and the close of the shift wait for as long as bytes keep coming; a reply
    // that brings none for this long has failed.
    ms reportStall{60000};

    static Timings &current();
};
