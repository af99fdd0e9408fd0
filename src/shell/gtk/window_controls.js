// Moves the frameless window: a left press on an element that carries the drag-region
// attribute starts a move, a double press toggles maximised.
(() => {
  "use strict";
  const attribute = "data-lumen-drag-region";
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !(event.target instanceof Element) || !event.target.hasAttribute(attribute)) return;
    event.preventDefault();
    const command = event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    window.__lumen.invoke(command, { label: window.__lumen.label }).catch(() => undefined);
  });
})();
