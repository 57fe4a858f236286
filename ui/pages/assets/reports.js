// Page script of the reports window (window "reports").
import { CATEGORIES } from "./base.js";

if (typeof document !== "undefined" && CATEGORIES.length) {
  document.getElementById("app").textContent = "Duskwatch Reports";
}
