"use strict";
console.log("HUD READY");
