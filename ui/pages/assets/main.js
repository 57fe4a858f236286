// Page script of the popover (window "main").
import { PRODUCT_NAME } from "./base.js";

document.getElementById("app").textContent = PRODUCT_NAME;
