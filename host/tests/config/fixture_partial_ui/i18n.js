window.partial = true;
