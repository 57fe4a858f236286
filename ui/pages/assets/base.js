// Shared page script of both pages. Imports nothing.
export const PRODUCT_NAME = "Duskwatch";
