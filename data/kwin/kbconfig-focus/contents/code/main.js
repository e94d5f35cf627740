// Tells kbconfig (io.github.kbconfig.Focus on the session bus) which window
// is in front each time another one comes there. A call while kbconfig
// does not run goes nowhere and costs nothing.
const service = "io.github.kbconfig.Focus";
const path = "/io/github/kbconfig/Focus";

function tell(window) {
    const windowClass = window ? String(window.resourceClass || "") : "";
    const title = window ? String(window.caption || "") : "";
    const pid = window && window.pid > 0 ? window.pid : 0;
    callDBus(service, path, service, "Activated", windowClass, title, pid);
}

// KWin 6 names them windows, KWin 5 clients.
if (workspace.windowActivated) {
    workspace.windowActivated.connect(tell);
    tell(workspace.activeWindow);
} else {
    workspace.clientActivated.connect(tell);
    tell(workspace.activeClient);
}
