// The placeholder interface: asks the shell where the runtime listens, opens its
// WebSocket, says hello, and paints the outcome; it asks again whenever the socket closes.
const SHELL_VERSION = "0.2.0-alpha.27";
const bar = document.getElementById("bar");

function paint(kind, text) {
  bar.className = kind;
  bar.textContent = text;
}

function invoke(command, args = {}) {
  return window.webkit.messageHandlers.corvane.postMessage({ command, args });
}

const again = () => setTimeout(connect, 1000);

async function connect() {
  let conn;
  try {
    conn = await invoke("runtime_connection");
  } catch (e) {
    paint("bad", String(e && e.message ? e.message : e));
    again();
    return;
  }
  let ws;
  try {
    ws = new WebSocket(`ws://127.0.0.1:${conn.port}/ws`);
  } catch (e) {
    paint("bad", String(e && e.message ? e.message : e));
    again();
    return;
  }
  let said = false;
  ws.onopen = () => {
    ws.send(JSON.stringify({
      jsonrpc: "2.0", id: 1, method: "session.hello",
      params: { client: { name: "corvane-desktop", version: SHELL_VERSION }, token: conn.token },
    }));
  };
  ws.onmessage = (m) => {
    const msg = JSON.parse(m.data);
    if (msg.id !== 1) return;
    said = true;
    if (msg.result) paint("ok", `Connected to corvane-runtime ${msg.result.serverVersion}`);
    else paint("bad", msg.error ? msg.error.message : "the runtime refused the session");
  };
  ws.onclose = () => {
    if (!said) paint("bad", "the connection to corvane-runtime closed");
    else paint("wait", "Reconnecting to corvane-runtime");
    again();
  };
}

connect();
