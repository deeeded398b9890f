// The main window's side of recordings: the queue, the File menu's decode and
// abort items, the folder watcher and the IPC requests.

#include "mainwindow/Window1.h"

#include "app/App.h"

#include <QTimer>

bool Window1::_FileDecodeAudioFile_Action()
{
    return true;
}

bool Window1::_FileAbortRecordingDecoding_Action()
{
    return true;
}

bool Window1::_FileAbortDecodingAllFiles_Action()
{
    return true;
}

bool Window1::_FileSetDirectoryToMonitorForNewFiles_Action()
{
    return true;
}

bool Window1::_FileMonitorFileDirectory_Action()
{
    return true;
}

bool Window1::_EditIPCListen_Action()
{
    return true;
}

void Window1::CheckForNewFileTimer_Action(QTimer *)
{
}

void Window1::Timer2_Action(QTimer *)
{
}

void Window1::IPCSocket1_DataAvailable(IpcSocket *)
{
}

void Window1::IPCSocket1_Connected(IpcSocket *)
{
}

void Window1::IPCSocket1_Error(IpcSocket *, const QString &)
{
}

void Window1::DecodeNextAudioFile()
{
}

void Window1::SendDecodeDoneIpcMessage()
{
}

void Window1::BuildInitialCheckFilesArray()
{
}

void Window1::AddFoundWaveFile(const QString &)
{
}
