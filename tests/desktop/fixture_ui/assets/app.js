import "./chunks/c.js";
console.log("app");
//# sourceMappingURL=app.js.map
