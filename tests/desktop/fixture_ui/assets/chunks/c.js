export const c = "\u00e9t\u00e9";
