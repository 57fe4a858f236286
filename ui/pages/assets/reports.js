// Page script of the reports window (window "reports").
import { PRODUCT_NAME } from "./base.js";

document.getElementById("app").textContent = `${PRODUCT_NAME} Reports`;
