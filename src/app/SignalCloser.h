// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace velmora {

// SIGTERM, SIGINT and SIGHUP close the window the way the operator would, so the ports are
// closed and passages, tag list and settings are written.
class SignalCloser : public QObject
{
    Q_OBJECT
public:
    explicit SignalCloser(QWidget *window);
    ~SignalCloser() override;

private:
    static void onSignal(int signal);
    QWidget *m_window;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace velmora
